#include "posix/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace platform::posix {
namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinkHops = 40;

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAllAt(int fd, const unsigned char* p, std::size_t count) {
  off_t at = 0;
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, p, count, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// A name beside `target` that nobody else uses: the process and a counter.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

}  // namespace

bool FollowFileLinks(const std::string& path, std::string& target) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    // Not there, or not to be looked at: the path is used as it is, and the
    // write itself then finds out.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = current;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
    const std::string named(link, static_cast<std::size_t>(n));
    if (named.front() == '/') {
      current = named;
    } else {
      std::string joined = FolderOf(current);
      joined += '/';
      joined += named;
      current = std::move(joined);
    }
  }
  return false;
}

bool FolderRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

TemporaryOutcome ReplaceThroughTemporary(const std::string& target, const void* bytes, std::size_t count,
                                         Durability durability, const struct stat* replaced) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return FolderRefusal(errno) ? TemporaryOutcome::kFolderRefuses : TemporaryOutcome::kCannotCreate;
  // Whoever could read or write the old file can do so with the new one.
  if (replaced != nullptr) (void)::fchmod(fd, replaced->st_mode & 07777);
  bool ok = WriteAllAt(fd, static_cast<const unsigned char*>(bytes), count);
  if (durability == Durability::kSynced) ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return TemporaryOutcome::kWriteFailed;
  }
  // The new file takes the old one's name. Where the file system can swap
  // two names at once, the names are swapped and the old file, now under
  // the temporary's name, removed: a reader sees the old file or the new one
  // exactly as with a rename, but ext4 does not start writing the new file
  // out on the spot, as it does for a rename over a file (there that took
  // 0.1 ms of a 0.15 ms status write). A synced file has been written out
  // already, so its rename costs no more.
  if (durability == Durability::kVisible && replaced != nullptr &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temporary.c_str());
    return TemporaryOutcome::kReplaced;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    // A sticky folder refuses to replace another user's file, though the
    // file itself may be ours to write.
    const int error = errno;
    ::unlink(temporary.c_str());
    return FolderRefusal(error) ? TemporaryOutcome::kFolderRefuses : TemporaryOutcome::kWriteFailed;
  }
  if (durability == Durability::kSynced) {
    // The rename itself on disk; a failure here loses nothing already
    // visible, so it is not reported.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
  }
  return TemporaryOutcome::kReplaced;
}

bool RewriteInPlace(int fd, const void* bytes, std::size_t count, Durability durability) {
  if (!WriteAllAt(fd, static_cast<const unsigned char*>(bytes), count)) return false;
  int cut = 0;
  while ((cut = ::ftruncate(fd, static_cast<off_t>(count))) != 0 && errno == EINTR) {
  }
  if (cut != 0) return false;
  return durability != Durability::kSynced || ::fdatasync(fd) == 0;
}

bool LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace platform::posix

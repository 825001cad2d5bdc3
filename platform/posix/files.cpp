#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "posix/descriptor.h"
#include "posix/file_replace.h"
#include "posix/path_conversion.h"

namespace platform {
namespace {

bool WriteAll(int fd, const unsigned char* p, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Opens a regular file and nothing else, without ever waiting: O_NONBLOCK
// lets the open of a FIFO return at once (a FIFO without a writer would
// hold a reader for good, one without a reader a writer), fstat then tells
// what was opened, and a regular file gets its ordinary blocking reads and
// writes back. -1 for anything that is not a regular file, or that cannot
// be opened (errno ENXIO for something that is not a regular file). `mode`
// only matters with O_CREAT.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0) {
  posix::Descriptor fd(posix::OpenWithoutWaiting(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode));
  if (fd.get() < 0) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd.reset();
    errno = ENXIO;
    return -1;
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

// Whether the path names something other than a regular file (following
// links). Such a thing is refused before it is opened: opening a device can
// do something by itself (a serial line raises its control lines).
bool NamesSomethingElse(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The fallback where the folder takes no new file: the file itself, if it
// is a regular file we may write, rewritten under an exclusive lock so that
// two such writers do not mix their bytes.
FileResult RewriteExisting(const std::string& target, const void* bytes, std::size_t count,
                           Durability durability, FileAccess access) {
  // A FIFO in the file's place must not hang the caller.
  if (NamesSomethingElse(target)) return FileResult::kCannotOpen;
  posix::Descriptor fd(OpenRegularFile(target, O_WRONLY));
  if (fd.get() < 0) return FileResult::kCannotOpen;
  if (!posix::LockExclusive(fd.get())) return FileResult::kCannotOpen;
  // Narrowed first, before the new bytes are in it; another user's file
  // stays as its owner made it.
  if (access == FileAccess::kPrivate) (void)posix::MakePrivate(fd.get(), posix::FolderOf(target));
  return posix::RewriteInPlace(fd.get(), bytes, count, durability) ? FileResult::kOk
                                                                   : FileResult::kWriteFailed;
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

namespace {

// `count` bytes from `offset` of an open regular file, or fewer at its end;
// -1 when a read fails: part of a file is no file (a print job of whatever
// came before the error would go to the terminal as if it were the whole).
long ReadAt(int fd, void* buffer, std::size_t count, off_t offset) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::pread(fd, p + total, count - total, offset + static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long>(total);
}

}  // namespace

long ReadFilePrefix(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string fs_path = posix::FileSystemPath(path);
  if (NamesSomethingElse(fs_path)) return -1;
  const posix::Descriptor fd(OpenRegularFile(fs_path, O_RDONLY));
  if (fd.get() < 0) return -1;
  return ReadAt(fd.get(), buffer, capacity, 0);
}

long ReadFileTail(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string fs_path = posix::FileSystemPath(path);
  if (NamesSomethingElse(fs_path)) return -1;
  const posix::Descriptor fd(OpenRegularFile(fs_path, O_RDONLY));
  struct stat facts {};
  if (fd.get() < 0 || ::fstat(fd.get(), &facts) != 0) return -1;
  const auto size = static_cast<std::size_t>(facts.st_size);
  const std::size_t count = std::min(size, capacity);
  return ReadAt(fd.get(), buffer, count, static_cast<off_t>(size - count));
}

FileResult ReplaceFile(std::string_view path, const void* bytes, std::size_t count, Durability durability,
                       FileAccess access) {
  std::string target;
  struct stat old_file {};
  switch (posix::FollowFileLinks(posix::FileSystemPath(path), target, &old_file)) {
    case posix::LinkOutcome::kFollowed: break;
    case posix::LinkOutcome::kTooDeep: return FileResult::kCannotOpen;
    case posix::LinkOutcome::kUntrustedLink: return FileResult::kLinkRefused;
  }
  const bool had_old = S_ISREG(old_file.st_mode);
  switch (posix::ReplaceThroughTemporary(target, bytes, count, durability, had_old ? &old_file : nullptr,
                                         access)) {
    case posix::TemporaryOutcome::kReplaced: return FileResult::kOk;
    case posix::TemporaryOutcome::kWriteFailed: return FileResult::kWriteFailed;
    case posix::TemporaryOutcome::kCannotCreate: return FileResult::kCannotOpen;
    case posix::TemporaryOutcome::kFolderRefuses: break;
  }
  if (!had_old) return FileResult::kCannotOpen;  // a folder that takes no new file cannot get this one
  return RewriteExisting(target, bytes, count, durability, access);
}

void ReuseDisplacedFiles(bool on) { posix::SetDisplacedFileReuse(on); }

std::size_t RemoveStaleTemporaries(std::string_view folder, std::string_view of_file) {
  return posix::RemoveStaleTemporariesIn(posix::FileSystemPath(folder),
                                         of_file.empty() ? std::string() : posix::FileSystemPath(of_file));
}

bool DirectoryExists(std::string_view path) {
  struct stat st {};
  return ::stat(posix::FileSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AppendToFile(std::string_view path, const void* bytes, std::size_t count) {
  const std::string fs_path = posix::FileSystemPath(path);
  if (NamesSomethingElse(fs_path)) return false;
  posix::Descriptor fd;
  // Opened as it is, or made anew (and then private) when missing; a file
  // that appears between the two tries is opened as it is.
  for (int attempt = 0; attempt < 10 && fd.get() < 0; ++attempt) {
    fd.reset(OpenRegularFile(fs_path, O_WRONLY | O_APPEND));
    if (fd.get() >= 0 || errno != ENOENT) break;
    fd.reset(OpenRegularFile(fs_path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600));
    if (fd.get() >= 0) {
      (void)posix::MakePrivate(fd.get(), posix::FolderOf(fs_path));
      break;
    }
    if (errno != EEXIST) break;
  }
  if (fd.get() < 0) return false;
  const bool ok = WriteAll(fd.get(), static_cast<const unsigned char*>(bytes), count);
  return (::close(fd.release()) == 0) && ok;
}

FileStamp StampOf(std::string_view path) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(posix::FileSystemPath(path).c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified_ns = Nanoseconds(st.st_mtim);
  stamp.changed_ns = Nanoseconds(st.st_ctim);
  return stamp;
}

RemoveResult RemoveFileAt(std::string_view path) {
  const std::string fs_path = posix::FileSystemPath(path);
  struct stat st {};
  if (::lstat(fs_path.c_str(), &st) != 0)
    return errno == ENOENT ? RemoveResult::kNoFile : RemoveResult::kFailed;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return RemoveResult::kNotAFile;
  if (::unlink(fs_path.c_str()) == 0) return RemoveResult::kRemoved;
  return errno == ENOENT ? RemoveResult::kNoFile : RemoveResult::kFailed;
}

}  // namespace platform

/*
 * Reads, appends to and replaces files named by CP949 paths, each converted to the file system's
 * spelling first. A replacement is written to a temporary file in the target's own folder,
 * flushed, closed and then renamed over the target, so a reader finds either the old content or
 * the new. A failure up to and including the rename removes the temporary file and leaves the
 * target as it was. Appending writes straight into the file, so a false result can still leave
 * part of the bytes there.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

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

// "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a temporary file beside `path` with the permissions a fresh
// creat() would give (0666 less the umask), or those of the file it replaces.
int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  struct stat old_file {};
  const bool had_old = ::stat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Process 42 replacing "a.ini" first tries "a.ini.tmp.42.0". If a leftover already has that
    // name, O_EXCL fails with EEXIST and the next counter value is tried.
    temporary = path + ".tmp." + std::to_string(::getpid()) + "." +
                std::to_string(counter.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The umask has already cut the mode given to open, so only fchmod restores the old file's
      // bits exactly.
      if (had_old) (void)::fchmod(fd, old_file.st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

long ReadFilePrefix(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string fs_path = posix::FileSystemPath(path);
  const int fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // A folder can be opened read-only without an error, so it has to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < capacity) {
    const ssize_t n = ::read(fd, p + total, capacity - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return static_cast<long>(total);
}

FileResult ReplaceFile(std::string_view path, const void* bytes, std::size_t count) {
  const std::string fs_path = posix::FileSystemPath(path);
  std::string temporary;
  const int fd = CreateTemporaryBeside(fs_path, temporary);
  if (fd < 0) return FileResult::kCannotOpen;
  bool ok = WriteAll(fd, static_cast<const unsigned char*>(bytes), count);
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even after a failed write; its own error
  // also counts as a failure.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), fs_path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return FileResult::kWriteFailed;
  }
  // Make the rename itself durable; a failure here loses nothing already
  // visible, so it is not reported.
  const int dir = ::open(FolderOf(fs_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return FileResult::kOk;
}

bool DirectoryExists(std::string_view path) {
  struct stat st {};
  return ::stat(posix::FileSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AppendToFile(std::string_view path, const void* bytes, std::size_t count) {
  const std::string fs_path = posix::FileSystemPath(path);
  const int fd = ::open(fs_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, static_cast<const unsigned char*>(bytes), count);
  return (::close(fd) == 0) && ok;
}

}  // namespace platform

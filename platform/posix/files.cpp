#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The fallback where the folder takes no new file: the file itself, if it
// is a regular file we may write, rewritten under an exclusive lock so that
// two such writers do not mix their bytes.
FileResult RewriteExisting(const std::string& target, const void* bytes, std::size_t count,
                           Durability durability) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the caller.
  posix::Descriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return FileResult::kCannotOpen;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileResult::kCannotOpen;
  if (!posix::LockExclusive(fd.get())) return FileResult::kCannotOpen;
  return posix::RewriteInPlace(fd.get(), bytes, count, durability) ? FileResult::kOk : FileResult::kWriteFailed;
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

long ReadFilePrefix(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string fs_path = posix::FileSystemPath(path);
  const int fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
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

FileResult ReplaceFile(std::string_view path, const void* bytes, std::size_t count, Durability durability) {
  std::string target;
  if (!posix::FollowFileLinks(posix::FileSystemPath(path), target)) return FileResult::kCannotOpen;
  struct stat old_file {};
  const bool had_old = ::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
  switch (posix::ReplaceThroughTemporary(target, bytes, count, durability, had_old ? &old_file : nullptr)) {
    case posix::TemporaryOutcome::kReplaced:
      return FileResult::kOk;
    case posix::TemporaryOutcome::kWriteFailed:
      return FileResult::kWriteFailed;
    case posix::TemporaryOutcome::kCannotCreate:
      return FileResult::kCannotOpen;
    case posix::TemporaryOutcome::kFolderRefuses:
      break;
  }
  if (!had_old) return FileResult::kCannotOpen;  // a folder that takes no new file cannot get this one
  return RewriteExisting(target, bytes, count, durability);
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

}  // namespace platform

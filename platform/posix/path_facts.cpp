#include "platform/path_facts.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "posix/path_conversion.h"

namespace platform {

System ThisSystem() { return System::kLinux; }

PathFacts LookAtPath(std::string_view path) {
  const std::string native = posix::FileSystemPath(path);
  struct stat facts {};
  if (::stat(native.c_str(), &facts) != 0) return {};
  PathFacts out;
  if (S_ISDIR(facts.st_mode)) {
    out.kind = PathKind::kFolder;
  } else if (S_ISREG(facts.st_mode)) {
    out.kind = PathKind::kRegularFile;
  } else {
    out.kind = PathKind::kOther;
  }
  // access() answers for the real user and group list, as the agent started
  // by this user would be answered; a folder needs search as well as write.
  const int wanted = out.kind == PathKind::kFolder ? (W_OK | X_OK) : W_OK;
  out.writable = ::access(native.c_str(), wanted) == 0;
  return out;
}

std::optional<std::uint64_t> FreeBytesAt(std::string_view path) {
  const std::string native = posix::FileSystemPath(path);
  struct statvfs facts {};
  if (::statvfs(native.c_str(), &facts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
}

}  // namespace platform

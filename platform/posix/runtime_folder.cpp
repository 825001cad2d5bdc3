#include "posix/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "rurivo/shared.h"

namespace platform::posix {
namespace {

RuntimeFolder Checked(std::string path, bool follow_links, bool create) {
  RuntimeFolder folder;
  folder.path = std::move(path);
  struct stat st {};
  auto look = [&] {
    return follow_links ? ::stat(folder.path.c_str(), &st) : ::lstat(folder.path.c_str(), &st);
  };
  if (look() != 0) {
    if (errno != ENOENT || !create) {
      folder.status = errno == ENOENT ? RuntimeFolderStatus::kMissing : RuntimeFolderStatus::kInaccessible;
      folder.error = errno;
      return folder;
    }
    // Another process of ours may make it at the same moment: EEXIST is fine,
    // the checks below decide.
    if (::mkdir(folder.path.c_str(), 0700) != 0 && errno != EEXIST) {
      folder.status = RuntimeFolderStatus::kCannotCreate;
      folder.error = errno;
      return folder;
    }
    if (look() != 0) {
      folder.status = RuntimeFolderStatus::kCannotCreate;
      folder.error = errno;
      return folder;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    folder.status = RuntimeFolderStatus::kNotADirectory;
    folder.error = ENOTDIR;
  } else if (st.st_uid != ::geteuid()) {
    folder.status = RuntimeFolderStatus::kWrongOwner;
    folder.error = EPERM;
    folder.owner = static_cast<long>(st.st_uid);
  } else if ((st.st_mode & 077) != 0) {
    folder.status = RuntimeFolderStatus::kOpenToOthers;
    folder.error = EACCES;
  } else {
    folder.status = RuntimeFolderStatus::kOk;
  }
  return folder;
}

}  // namespace

RuntimeFolder OpenRuntimeFolder(bool create) {
  // A relative $XDG_RUNTIME_DIR is invalid by the XDG rules and is ignored.
  const char* xdg = std::getenv(rurivo::kRuntimeDirEnv);
  if (xdg != nullptr && xdg[0] == '/') {
    // Trailing slashes are cut, so /run/user/1000// becomes /run/user/1000, but a lone / stays.
    std::string path(xdg);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The caller's create is not passed on: a missing folder here is reported as kMissing, never
    // made.
    return Checked(std::move(path), true, false);
  }
  // /tmp is open to everyone, so a link planted there is refused, not followed.
  return Checked("/tmp/varnik-" + std::to_string(::geteuid()), false, create);
}

std::string RuntimeFolderMessage(const RuntimeFolder& folder) {
  const std::string& p = folder.path;
  switch (folder.status) {
    case RuntimeFolderStatus::kOk: return "runtime folder " + p + " is usable";
    case RuntimeFolderStatus::kMissing: return "runtime folder " + p + " does not exist";
    case RuntimeFolderStatus::kCannotCreate:
      return "runtime folder " + p + " cannot be created: " + std::strerror(folder.error);
    case RuntimeFolderStatus::kInaccessible:
      return "runtime folder " + p + " cannot be examined: " + std::strerror(folder.error);
    case RuntimeFolderStatus::kNotADirectory:
      return "runtime folder " + p + " is not a folder (or is a symbolic link)";
    case RuntimeFolderStatus::kWrongOwner:
      return "runtime folder " + p + " belongs to another user (user " + std::to_string(folder.owner) +
             "); refusing to use it";
    case RuntimeFolderStatus::kOpenToOthers:
      return "runtime folder " + p + " is open to other users (it must be mode 0700); refusing to use it";
  }
  return "runtime folder " + p + ": unknown state";
}

}  // namespace platform::posix

// What a diagnosis needs to know of a path without changing anything: what
// it is, whether this user could write it, and the free space under it.
// Paths in the system's CP949 text, as files.h takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

enum class PathKind { kMissing, kFolder, kRegularFile, kOther };

struct PathFacts {
  PathKind kind = PathKind::kMissing;
  // This user may write it (a folder: create files in it), as the system's
  // access check answers; nothing is created to find out.
  bool writable = false;
};

// Which system this build runs on, for texts that name its own tools.
enum class System { kLinux, kWindows };
System ThisSystem();

PathFacts LookAtPath(std::string_view path);

// The bytes this user may still write on the file system holding `path`;
// nothing when the system cannot say.
std::optional<std::uint64_t> FreeBytesAt(std::string_view path);

}  // namespace platform

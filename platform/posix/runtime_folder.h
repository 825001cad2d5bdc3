// The folder that holds the agent's socket ("the window Varnik") and the
// named locks: $XDG_RUNTIME_DIR when it is set to an absolute path, else
// /tmp/varnik-<uid>. Either way it must be a folder of this user that nobody
// else can enter; anything else is refused, since whoever controls the folder
// could put a socket of their own in the agent's place.
#pragma once

#include <string>

namespace platform::posix {

enum class RuntimeFolderStatus {
  kOk = 0,
  kMissing,        // not there (and not to be created)
  kCannotCreate,   // mkdir failed
  kInaccessible,   // cannot be looked at (stat failed other than "missing")
  kNotADirectory,  // a file, or (for /tmp/varnik-<uid>) a symbolic link
  kWrongOwner,     // owned by another user
  kOpenToOthers,   // group or others have some access
};

struct RuntimeFolder {
  RuntimeFolderStatus status = RuntimeFolderStatus::kMissing;
  int error = 0;     // errno of a failed system call, else 0
  long owner = -1;   // the folder's owner when it is another user's
  std::string path;  // as the file system spells it (not CP949), also on failure
};

// Finds the runtime folder and checks it. With `create`, a missing
// /tmp/varnik-<uid> is made with mode 0700 (the agent and the named locks do
// this; POS-side clients only look). $XDG_RUNTIME_DIR is never created: it
// belongs to the session.
RuntimeFolder OpenRuntimeFolder(bool create);

// An English sentence for a failed status, naming the folder.
std::string RuntimeFolderMessage(const RuntimeFolder& folder);

}  // namespace platform::posix

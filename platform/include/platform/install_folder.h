// Where the deliverables are installed, and how paths are joined.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The install folder as a path in the system's CP949 text, without a trailing
// separator. On Linux: $RURIVO_D1_DIR when set and not empty, else
// /opt/rurivo_d1.
std::string InstallFolder();

// Joins a folder and a name with the platform's separator ("/" on Linux).
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace platform

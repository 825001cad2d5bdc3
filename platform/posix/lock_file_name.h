// The file that stands for a named mutex on Linux.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

// The lock file's name for a mutex name given in CP949: the name in UTF-8
// (bytes that are not CP949 kept as they are), with '/', '\' and control
// characters made '_', then ".lock". Empty when the name is empty or the
// file name would exceed the file system's limit of 255 bytes.
std::string NamedLockFileName(std::string_view cp949_name);

}  // namespace platform::posix

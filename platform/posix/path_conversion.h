// Paths reach the logic as CP949 text; the Linux file system wants UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace platform::posix {

// A CP949 path as the file system spells it. A path that is not valid CP949
// is used byte for byte, so nothing is silently renamed.
inline std::string FileSystemPath(std::string_view cp949_path) {
  std::string utf8;
  if (Cp949ToUtf8(cp949_path, utf8)) return utf8;
  return std::string(cp949_path);
}

}  // namespace platform::posix

// What the shared areas of every system check alike before asking the
// system for one: the name, after the tests' namespace, and the size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::common {

// `prefix`, then $RURIVO_D1_NAMESPACE when it is set, then `name`.
std::string NamespacedAreaName(std::string_view prefix, std::string_view name);

enum class AreaNameCheck {
  kUsable = 0,
  kInvalid,  // empty, or holding a NUL or the separator
  kTooLong,
};

// A name the system's object namespace takes as one object: not empty,
// without a NUL and without `separator` (which would name another folder or
// namespace), at most `longest` bytes. A name that is both invalid and too
// long is invalid.
AreaNameCheck CheckAreaName(std::string_view name, char separator, std::size_t longest);

// A size an area can be made of: not 0, at most `largest` bytes.
bool UsableAreaSize(std::size_t size, std::size_t largest);

}  // namespace platform::common

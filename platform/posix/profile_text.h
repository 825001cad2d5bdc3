// The profile parser over text in memory: what profile_file.cpp finds in a
// file and writes into one, without the file (the fuzz target drives it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/profile_file.h"

namespace platform::posix {

// One line of a profile (without its line end) as the parser takes it.
struct ProfileLine {
  enum class Kind { kBlank, kComment, kSection, kKey, kOther };
  Kind kind = Kind::kOther;
  std::string_view name;     // kSection, kKey: the name, trimmed
  std::size_t value_at = 0;  // kKey: where the value starts in the line (after '=')
};
ProfileLine ParseProfileLine(std::string_view line);

// Whether two section or key names are the same to the parser: ASCII
// letters without regard to case, a CP949 double-byte character only
// itself.
bool SameProfileName(std::string_view a, std::string_view b);

// The value of `key` in `section` of the profile text `content`, found and
// read as FindProfileValue finds and reads it in a file.
ProfileLookup FindProfileValueIn(std::string_view content, std::string_view section, std::string_view key,
                                 std::string& value);

// `content` with `key` in `section` set to `value`, as WriteProfileValue
// writes it; nothing where WriteProfileValue refuses (the names or the
// value would break the file's lines, or the file would grow past
// kMaxProfileFileBytes).
std::optional<std::string> ProfileTextWith(std::string_view content, std::string_view section,
                                           std::string_view key, std::string_view value);

}  // namespace platform::posix

// The profile parser over text in memory, fed a section, a key, a value, a
// second section and key, and the profile's text: section\0key\0value\0
// section2\0key2\0text. A value written must read back as the reader
// trims and unquotes it; no other key may change by it; a write that is
// refused must be one the writer documents as refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "posix/profile_text.h"

namespace {

// The next field up to a NUL (the last field takes the rest, NULs and all).
std::string_view Field(std::string_view& rest, bool last = false) {
  if (last) return std::exchange(rest, std::string_view());
  const std::size_t nul = rest.find('\0');
  const std::string_view field = rest.substr(0, nul);
  rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  return field;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The reader's form of a value: trimmed, one pair of matching quotes dropped.
std::string Read(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool HasAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// What the writer documents as refused.
bool Refusable(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  const std::string_view breaks("\r\n\0", 3);
  return section.empty() || key.empty() || HasAny(section, breaks) || HasAny(key, breaks) ||
         HasAny(value, breaks) || section.find(']') != std::string_view::npos ||
         key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
         key.front() == '#';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view section = Field(rest);
  const std::string_view key = Field(rest);
  const std::string_view value = Field(rest);
  const std::string_view other_section = Field(rest);
  const std::string_view other_key = Field(rest);
  const std::string_view content = Field(rest, true);

  std::string found;
  const platform::ProfileLookup before =
      platform::posix::FindProfileValueIn(content, other_section, other_key, found);
  if (found.size() > content.size()) Broken("a value longer than the text");
  if (before != platform::ProfileLookup::kFound && !found.empty()) Broken("a value where none was found");

  const std::optional<std::string> written = platform::posix::ProfileTextWith(content, section, key, value);
  if (!written) {
    if (!Refusable(section, key, value)) Broken("a write refused that is not one to refuse");
    return 0;
  }
  if (Refusable(section, key, value)) Broken("a write taken that was to be refused");
  if (written->size() > platform::kMaxProfileFileBytes) Broken("the text grew past its limit");

  std::string back;
  if (platform::posix::FindProfileValueIn(*written, section, key, back) != platform::ProfileLookup::kFound) {
    Broken("the key written is not found");
  }
  if (back != Read(value)) Broken("the value written does not read back");

  // Another key (not one of the same names, which match without regard to
  // ASCII case) reads as it did.
  std::string after;
  const platform::ProfileLookup again =
      platform::posix::FindProfileValueIn(*written, other_section, other_key, after);
  std::string probe;
  const bool same_section =
      platform::posix::FindProfileValueIn("[" + std::string(Trim(section)) + "]\n", other_section, "",
                                          probe) != platform::ProfileLookup::kNoSection;
  const bool same_key =
      same_section && platform::posix::FindProfileValueIn(
                          "[" + std::string(Trim(section)) + "]\n" + std::string(Trim(key)) + "=1\n",
                          other_section, other_key, probe) == platform::ProfileLookup::kFound;
  if (!same_key &&
      (again == platform::ProfileLookup::kFound) != (before == platform::ProfileLookup::kFound)) {
    if (!(same_section && before == platform::ProfileLookup::kNoSection))
      Broken("another key appeared or went");
  }
  if (!same_key && before == platform::ProfileLookup::kFound && after != found) Broken("another key changed");
  return 0;
}

#include "ports/allow_list_file.h"

#include <cctype>
#include <charconv>
#include <memory>

#include "platform/files.h"
#include "platform/profile_file.h"

namespace tarvox::host {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// "Origin1" to "Origin100", in any case, as the profile reader matches them.
bool CountedKey(std::string_view key) {
  constexpr std::string_view kPrefix = "Origin";
  if (key.size() <= kPrefix.size() || !SameAscii(key.substr(0, kPrefix.size()), kPrefix)) return false;
  const std::string_view digits = key.substr(kPrefix.size());
  if (digits.front() == '0') return false;
  int n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return error == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= kMaxAllowListEntries;
}

// The section's keys that no Origin<n> lookup reads. Only for the warning:
// what is allowed comes from the profile reader alone.
std::vector<std::string> IgnoredKeys(std::string_view path) {
  const auto bytes = std::make_unique<char[]>(platform::kMaxProfileFileBytes);
  const long got = platform::ReadFilePrefix(path, bytes.get(), platform::kMaxProfileFileBytes);
  std::vector<std::string> ignored;
  if (got <= 0) return ignored;
  std::string_view rest(bytes.get(), static_cast<std::size_t>(got));
  bool inside = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      inside =
          close != std::string_view::npos && SameAscii(Trimmed(line.substr(1, close - 1)), kAllowListSection);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inside || equals == std::string_view::npos) continue;
    const std::string_view key = Trimmed(line.substr(0, equals));
    if (!CountedKey(key)) ignored.emplace_back(key);
  }
  return ignored;
}

}  // namespace

AllowListFile ReadAllowListFile(std::string_view path) {
  AllowListFile file;
  for (int n = 1; n <= kMaxAllowListEntries; ++n) {
    char value[512] = {};
    const std::string key = "Origin" + std::to_string(n);
    if (platform::GetProfileString(path, kAllowListSection, key, "", value, sizeof value) > 0) {
      file.origins.emplace_back(value);
    }
  }
  file.ignored_keys = IgnoredKeys(path);
  return file;
}

}  // namespace tarvox::host

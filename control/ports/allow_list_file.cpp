#include "ports/allow_list_file.h"

#include "platform/profile_file.h"

namespace tarvox::host {

std::vector<std::string> ReadAllowListFile(std::string_view path) {
  std::vector<std::string> origins;
  for (int n = 1; n <= kMaxAllowListEntries; ++n) {
    char value[512] = {};
    const std::string key = "Origin" + std::to_string(n);
    if (platform::GetProfileString(path, kAllowListSection, key, "", value, sizeof value) > 0) {
      origins.emplace_back(value);
    }
  }
  return origins;
}

}  // namespace tarvox::host

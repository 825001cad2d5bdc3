// The allow-list file both bindings read: "Tarvox.ini" in the install
// folder, section [AllowedOrigins], entries Origin1= ... Origin100= (gaps
// allowed). Its origins are checked by the rules of core/handshake_policy.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvox::host {

inline constexpr char kAllowListFileName[] = "Tarvox.ini";
inline constexpr char kAllowListSection[] = "AllowedOrigins";
inline constexpr int kMaxAllowListEntries = 100;

struct AllowListFile {
  // The Origin<n> entries (CP949), in the order of n.
  std::vector<std::string> origins;
  // The keys of the section that count for nothing (Origin101=, Origin0=,
  // a misspelt key), as the file writes them, for a warning: the list is
  // not made longer than the hundred entries it documents, and a merchant
  // who added a 101st origin learns why that page is refused.
  std::vector<std::string> ignored_keys;
};

AllowListFile ReadAllowListFile(std::string_view path);

}  // namespace tarvox::host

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

// The Origin<n> entries of the allow-list file at `path` (CP949), in the
// order of n.
std::vector<std::string> ReadAllowListFile(std::string_view path);

}  // namespace tarvox::host

#include "win32/page_origin.h"

#include "platform/install_folder.h"
#include "ports/allow_list_file.h"

namespace tarvox::win32 {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

}  // namespace

std::optional<std::string> OriginOfUrl(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return std::string("null");
  const std::string scheme = LowerCase(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::string("null");
  std::string_view rest = url.substr(colon + 1);
  // Browsers read backslashes in http addresses as slashes.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::size_t end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, end);
  // User information ends at the last '@' of the authority: the host is
  // what follows ("http://pos.example@evil.example/" is evil.example's).
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return std::nullopt;
  return host::NormalizeOrigin(scheme + "://" + std::string(authority));
}

bool PageAllowed(std::string_view url, const host::AllowList& allowed) {
  const std::optional<std::string> origin = OriginOfUrl(url);
  return origin.has_value() && allowed.Allows(*origin);
}

host::AllowList InstalledAllowList() {
  host::AllowList allowed;
  const std::string file = platform::JoinPath(platform::InstallFolder(), host::kAllowListFileName);
  for (const std::string& origin : host::ReadAllowListFile(file).origins) allowed.Add(origin);
  return allowed;
}

}  // namespace tarvox::win32

// Whether the page that hosts a control may drive it: the origin of the
// page's address, checked against the allow-list the Linux host reads too
// ("Tarvox.ini" in the install folder, section [AllowedOrigins]). Pure
// functions over text, but for the reading of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/handshake_policy.h"

namespace tarvox::win32 {

// The origin of an address as a browser serializes it: "http://host[:port]"
// or "https://host[:port]" (user information dropped, scheme and host in
// lower case, the default port left out); "null" for any other scheme (a
// file, about:blank) and for an address without a host. Nothing for an
// http(s) address whose host or port is malformed.
std::optional<std::string> OriginOfUrl(std::string_view url);

// True when the page at `url` has an origin on `allowed`.
bool PageAllowed(std::string_view url, const host::AllowList& allowed);

// The allow-list of the install folder's Tarvox.ini, read now.
host::AllowList InstalledAllowList();

}  // namespace tarvox::win32

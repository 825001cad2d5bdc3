// Where a window lives on Linux, for both of its ends: a SOCK_SEQPACKET
// socket named after the window's title in the runtime folder.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

namespace platform::posix {

// A window title becomes a file name: printable ASCII, no folder parts.
bool IsUsableTitle(std::string_view title);

// The socket's path for the window `title` in the runtime folder `folder`.
std::string WindowSocketPath(const std::string& folder, std::string_view title);

// The address of the socket at `path`; false when the path is too long for
// a socket address (nobody can listen there).
bool WindowSocketAddress(const std::string& path, sockaddr_un& address);

// A new unbound window socket, non-blocking and closed on exec; -1 (errno
// set) when none can be made.
int NewWindowSocket();

}  // namespace platform::posix

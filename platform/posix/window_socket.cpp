#include "posix/window_socket.h"

#include <sys/socket.h>

#include <cstring>

namespace platform::posix {

bool IsUsableTitle(std::string_view title) {
  if (title.empty() || title == "." || title == "..") return false;
  for (const char c : title) {
    if (c < 0x20 || c > 0x7E || c == '/') return false;
  }
  return true;
}

std::string WindowSocketPath(const std::string& folder, std::string_view title) {
  return folder + "/" + std::string(title);
}

bool WindowSocketAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int NewWindowSocket() { return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

}  // namespace platform::posix

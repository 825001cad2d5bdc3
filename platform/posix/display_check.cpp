// Whether the desktop program can show itself. Qt ends the process when its
// window system cannot be reached, so the display is tried here first: the
// X server named by DISPLAY must accept a connection (the same socket Qt's
// xcb platform connects to). A platform that draws without a display
// (offscreen, minimal) named in QT_QPA_PLATFORM counts as one.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/desktop_loop.h"

namespace platform {
namespace {

constexpr int kConnectLimitMs = 1000;
constexpr int kX11TcpBase = 6000;

// Connects `fd` to `address` within the limit; closes `fd` either way.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length) {
  bool ok = false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
    if (::connect(fd, address, length) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd one{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      ok = ::poll(&one, 1, kConnectLimitMs) == 1 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  ::close(fd);
  return ok;
}

bool ConnectLocal(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL byte
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  return ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address), length);
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0) ok = ConnectWithin(fd, a->ai_addr, a->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return ok;
}

// "[host]:number[.screen]".
bool XServerAnswers(std::string_view display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string host(display.substr(0, colon));
  std::string_view rest = display.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  if (dot != std::string_view::npos) rest = rest.substr(0, dot);
  if (rest.empty() || rest.size() > 6 || rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const std::string number(rest);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    return ConnectLocal(path, true) || ConnectLocal(path, false);
  }
  return ConnectTcp(host, kX11TcpBase + std::atoi(number.c_str()));
}

}  // namespace

bool DisplayAvailable() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen != nullptr) {
    const std::string_view platform(chosen);
    if (platform == "offscreen" || platform == "minimal") return true;
  }
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' && XServerAnswers(display);
}

}  // namespace platform

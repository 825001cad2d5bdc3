#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tcp_socket.h"
#include "platform/text_codec.h"

namespace platform {

Ipv4SocketAddress MakeIpv4SocketAddress(const char* text, std::uint16_t port) {
  Ipv4SocketAddress result;
  result.port = htons(port);
  if (!ParseIpv4Address(text, result.address)) result.address = INADDR_NONE;
  return result;
}

std::size_t HostIpv4Addresses(std::array<Ipv4Text16, kMaxHostAddresses>& out) {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return 0;
  // gethostbyname_r keeps the resolver's order (getaddrinfo would sort the
  // addresses), which is what "the last address of the lookup" relies on.
  hostent entry{};
  hostent* found = nullptr;
  int lookup_error = 0;
  std::array<char, 8192> scratch{};
  if (::gethostbyname_r(name, &entry, scratch.data(), scratch.size(), &found, &lookup_error) != 0 ||
      found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4) {
    return 0;
  }
  std::size_t count = 0;
  for (char** p = found->h_addr_list; *p != nullptr && count < out.size(); ++p) {
    in_addr in{};
    std::memcpy(&in, *p, sizeof in);
    out[count].fill('\0');
    if (::inet_ntop(AF_INET, &in, out[count].data(), out[count].size()) != nullptr) ++count;
  }
  return count;
}

bool LocalAddressToward(const Ipv4SocketAddress& to, Ipv4Text16& out) {
  out.fill('\0');
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = to.address;
  peer.sin_port = to.port != 0 ? to.port : htons(9);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // A datagram socket's connect only picks the route: nothing goes out.
  const bool found = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                     ::inet_ntop(AF_INET, &local.sin_addr, out.data(), out.size()) != nullptr;
  ::close(fd);
  return found;
}

std::string SocketErrorText(int code) {
  char buffer[256] = {};
  // The GNU strerror_r: the text may live in `buffer` or be a static one. It
  // follows the locale's messages, which are UTF-8 here.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  std::string result = Utf8ToCp949(text != nullptr ? std::string_view(text) : std::string_view());
  if (result.empty()) result = "socket error " + std::to_string(code);
  return result;
}

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open() {
  Close();
  m_Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_Socket == kNoSocket) {
    m_LastError = errno;
    return false;
  }
  return true;
}

void UdpSocket::Close() {
  if (m_Socket != kNoSocket) ::close(static_cast<int>(m_Socket));
  m_Socket = kNoSocket;
}

long UdpSocket::SendTo(const void* bytes, std::size_t count, const Ipv4SocketAddress& to) {
  if (m_Socket == kNoSocket) {
    m_LastError = EBADF;
    return -1;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = to.port;
  target.sin_addr.s_addr = to.address;
  ssize_t sent = -1;
  do {
    sent = ::sendto(static_cast<int>(m_Socket), bytes, count, MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    m_LastError = errno;
    return -1;
  }
  return static_cast<long>(sent);
}

}  // namespace platform

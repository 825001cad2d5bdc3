#include "platform/udp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ipv4_address.h"
#include "platform/tcp_socket.h"
#include "platform/text_codec.h"
#include "posix/descriptor.h"

namespace platform {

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
  return common::AddressTexts(found->h_addr_list, out);
}

bool common::RouteSource(std::uint32_t address, std::uint16_t port, std::uint32_t& local) {
  const posix::Descriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const sockaddr_in peer = Ipv4Peer<sockaddr_in, AF_INET>(address, port);
  sockaddr_in name{};
  socklen_t length = sizeof name;
  if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&name), &length) != 0) {
    return false;
  }
  local = name.sin_addr.s_addr;
  return true;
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
  const sockaddr_in target = common::Ipv4Peer<sockaddr_in, AF_INET>(to.address, to.port);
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

// IPv4 datagram sockets as the NMS reporter uses them: one socket that sends
// to a fixed server address, the PC's own addresses by a lookup of its host
// name, and the platform's text for a socket error code. Windows realises it
// with Winsock (WSAGetLastError, FormatMessageA); Linux with BSD sockets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket_handle.h"

namespace platform {

// An IPv4 socket address, both parts in network byte order, as they go into
// a sockaddr_in.
struct Ipv4SocketAddress {
  std::uint32_t address = 0;  // network byte order
  std::uint16_t port = 0;     // network byte order
};

// The address of the NUL-ended `text` read as inet_addr does (through
// ParseIpv4Address of tcp_socket.h: a blank ends it). Text that is no
// address gives INADDR_NONE (255.255.255.255), as inet_addr does; `port`
// (host order) is put into network order.
Ipv4SocketAddress MakeIpv4SocketAddress(const char* text, std::uint16_t port);

// The PC's own IPv4 addresses in the order the lookup of its host name lists
// them (gethostname, then the resolver), as dotted texts. Returns how many
// were stored (at most `out.size()`, the first ones kept); 0 when the name or
// its lookup fails.
inline constexpr std::size_t kMaxHostAddresses = 16;
using Ipv4Text16 = std::array<char, 16>;  // "255.255.255.255" and a NUL
std::size_t HostIpv4Addresses(std::array<Ipv4Text16, kMaxHostAddresses>& out);

// The local address the system would send from toward `to` (a datagram
// socket connected there, nothing sent), as a dotted text; false when there
// is no way there.
bool LocalAddressToward(const Ipv4SocketAddress& to, Ipv4Text16& out);

// The platform's text for a socket error code, in the system's CP949 text,
// without a line end ("Invalid argument"). Never empty.
std::string SocketErrorText(int code);

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Creates an IPv4 datagram socket (protocol 0), closing one held before.
  // False, with the error kept in last_error(), when it cannot be made.
  bool Open();
  void Close();
  bool IsOpen() const { return m_Socket != kNoSocket; }

  // Sends `count` bytes as one datagram to `to`. The count sent, or -1 with
  // the error kept in last_error() (also when the socket is not open).
  long SendTo(const void* bytes, std::size_t count, const Ipv4SocketAddress& to);

  // The OS error of this socket's last failure, captured when it happened
  // (what WSAGetLastError gives right after the failed call); 0 before any.
  int last_error() const { return m_LastError; }

 private:
  SocketHandle m_Socket = kNoSocket;
  int m_LastError = 0;
};

}  // namespace platform

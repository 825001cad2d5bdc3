// IPv4 addresses as the sockets of every system take them: dotted texts
// both ways, and the byte order of the wire, computed rather than asked of
// the system (Winsock has no inet_aton, and its inet_addr cannot tell
// 255.255.255.255 from a bad text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/udp_socket.h"

namespace platform::common {

// The inet_aton grammar, in host byte order (see ParseIpv4Address).
bool ParseDotted(const char* text, std::uint32_t& host_order);
// "a.b.c.d" of a host-order address; false when `capacity` is below 16.
bool FormatDotted(std::uint32_t host_order, char* out, std::size_t capacity);

// A host-order value as it lies in memory in network byte order, and back:
// what htonl, htons and ntohl do.
std::uint32_t NetworkOrder32(std::uint32_t host_order);
std::uint16_t NetworkOrder16(std::uint16_t host_order);
std::uint32_t HostOrder32(std::uint32_t network_order);

// A sockaddr_in for an address and a port in network byte order. BSD
// sockets and Winsock give the structure the same fields; the caller names
// it and its family (AF_INET) from the system's headers.
template <typename SockaddrIn, auto kFamily>
SockaddrIn Ipv4Peer(std::uint32_t address, std::uint16_t port) {
  SockaddrIn peer{};
  peer.sin_family = static_cast<decltype(peer.sin_family)>(kFamily);
  peer.sin_port = port;
  peer.sin_addr.s_addr = address;
  return peer;
}

// The addresses of a host lookup's list (h_addr_list: four bytes each in
// network byte order, a null after the last) as texts, as many as `out`
// holds; how many.
std::size_t AddressTexts(const char* const* list, std::array<Ipv4Text16, kMaxHostAddresses>& out);

// Realised by each system beside its sockets: the local address (network
// byte order) that a datagram socket connected to `address` and `port`
// would send from. Such a connect only picks the route: nothing goes out.
bool RouteSource(std::uint32_t address, std::uint16_t port, std::uint32_t& local);

}  // namespace platform::common

// Who is at the other end of a TCP connection on the loopback network. A
// local service that acts for its user (the browser control's host speaks
// to the agent on the user's behalf) serves only that user's programs, as
// the agent's window does: any local user can reach a loopback port, and
// the port itself says nothing about who did. On Linux the kernel's socket
// table, asked over netlink for the one connection, names the user that
// owns the peer's socket, IPv4 or dual-stack IPv6 alike.
#pragma once

#include <cstdint>

namespace platform {

enum class PeerUser {
  kSameUser = 0,  // the peer's socket belongs to this process's user
  kOtherUser,
  kUnknown,  // no such connection in the table (it ended), or no table
};

// The owner of the socket at `peer_address`:`peer_port` connected to this
// process's `local_address`:`local_port` (IPv4 addresses and ports in host
// byte order; a dual-stack peer connected to ::ffff:127.0.0.1 has the IPv4
// address here, as the accepting IPv4 socket sees it).
PeerUser LoopbackPeerUser(std::uint32_t local_address, std::uint16_t local_port, std::uint32_t peer_address,
                          std::uint16_t peer_port);

}  // namespace platform

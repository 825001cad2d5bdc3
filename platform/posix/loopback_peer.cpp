// The peer's user from /proc/net/tcp: one line per IPv4 socket, with its
// local and remote address (hexadecimal, the address as the kernel stores
// it, the port in host order) and the uid that owns it.
#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

constexpr char kSocketTable[] = "/proc/net/tcp";

// "0100007F:1F90" for 127.0.0.1:8080 on a little-endian machine.
std::string TableAddress(std::uint32_t address, std::uint16_t port) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(htonl(address)),
                static_cast<unsigned>(port));
  return text;
}

bool SameHex(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

PeerUser LoopbackPeerUser(std::uint32_t local_address, std::uint16_t local_port, std::uint32_t peer_address,
                          std::uint16_t peer_port) {
  std::ifstream table(kSocketTable);
  if (!table) return PeerUser::kUnknown;
  // The peer's own socket: its local end is the peer, its remote end us.
  const std::string peer_end = TableAddress(peer_address, peer_port);
  const std::string our_end = TableAddress(local_address, local_port);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (!SameHex(local, peer_end) || !SameHex(remote, our_end)) continue;
    return uid == static_cast<long long>(::geteuid()) ? PeerUser::kSameUser : PeerUser::kOtherUser;
  }
  return PeerUser::kUnknown;
}

}  // namespace platform

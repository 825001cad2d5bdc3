// The peer's user from the kernel's socket table, asked over netlink
// (sock_diag) for the one connection of the exact address pair: the answer
// names the uid that owns the peer's socket. One small query per accept,
// where reading /proc/net/tcp would walk every socket of the machine; and
// it finds the peer's socket whatever its family, so that a dual-stack
// client (an IPv6 socket connected to ::ffff:127.0.0.1, hashed by the
// kernel under its IPv4 addresses) is found as well as an IPv4 one.
#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

}  // namespace

PeerUser LoopbackPeerUser(std::uint32_t local_address, std::uint16_t local_port, std::uint32_t peer_address,
                          std::uint16_t peer_port) {
  Fd link{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (link.fd < 0) return PeerUser::kUnknown;
  // The kernel answers at once; the limit only guards against a kernel
  // without the TCP diagnostics module, which answers with an error anyway.
  timeval limit{1, 0};
  ::setsockopt(link.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket by its addresses, not a dump
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  // The peer's own socket: its source is the peer, its destination us.
  message.request.id.idiag_sport = htons(peer_port);
  message.request.id.idiag_dport = htons(local_port);
  message.request.id.idiag_src[0] = htonl(peer_address);
  message.request.id.idiag_dst[0] = htonl(local_address);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(link.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message)) {
    return PeerUser::kUnknown;
  }

  char answer[8192];
  ssize_t got = -1;
  do {
    got = ::recv(link.fd, answer, sizeof answer, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return PeerUser::kUnknown;
  // The parts of the answer, each a header and its body, copied out rather
  // than cast in place.
  for (std::size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<std::size_t>(got);) {
    nlmsghdr part{};
    std::memcpy(&part, answer + at, sizeof part);
    if (part.nlmsg_len < sizeof part || at + part.nlmsg_len > static_cast<std::size_t>(got)) break;
    const std::size_t next = at + NLMSG_ALIGN(part.nlmsg_len);
    if (part.nlmsg_seq != message.header.nlmsg_seq) {
      at = next;
      continue;
    }
    // An error part: ENOENT when no such connection exists (it ended).
    if (part.nlmsg_type == NLMSG_ERROR || part.nlmsg_type == NLMSG_DONE) return PeerUser::kUnknown;
    if (part.nlmsg_type == SOCK_DIAG_BY_FAMILY && part.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      inet_diag_msg found{};
      std::memcpy(&found, answer + at + NLMSG_HDRLEN, sizeof found);
      // The kernel looked up exactly this pair; checked again all the same.
      if (found.id.idiag_sport == message.request.id.idiag_sport &&
          found.id.idiag_dport == message.request.id.idiag_dport) {
        return found.idiag_uid == ::geteuid() ? PeerUser::kSameUser : PeerUser::kOtherUser;
      }
    }
    at = next;
  }
  return PeerUser::kUnknown;
}

}  // namespace platform

// The owner of a loopback connection's other end, from the socket table.
#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvox_test {
namespace {

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::uint16_t PortOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (peer) {
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size);
  } else {
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  }
  return ntohs(address.sin_port);
}

TEST(LoopbackPeer, OurOwnConnectionIsOurUsers) {
  Socket listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.fd, 1), 0);
  const std::uint16_t server_port = PortOf(listener.fd, false);
  address.sin_port = htons(server_port);
  Socket client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Socket accepted{::accept(listener.fd, nullptr, nullptr)};
  ASSERT_GE(accepted.fd, 0);
  const std::uint16_t client_port = PortOf(accepted.fd, true);

  EXPECT_EQ(platform::LoopbackPeerUser(INADDR_LOOPBACK, server_port, INADDR_LOOPBACK, client_port),
            platform::PeerUser::kSameUser);
  EXPECT_EQ(platform::LoopbackPeerUser(INADDR_LOOPBACK, server_port, INADDR_LOOPBACK,
                                       static_cast<std::uint16_t>(client_port + 1)),
            platform::PeerUser::kUnknown)
      << "no such connection";
}

}  // namespace
}  // namespace tarvox_test

// The owner of a loopback connection's other end, from the socket table:
// IPv4 clients, dual-stack IPv6 clients connected to ::ffff:127.0.0.1, and
// (as root) a client whose socket belongs to another user.
#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (peer) {
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size);
  } else {
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  }
  return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// An IPv4 listener on 127.0.0.1, as the host has.
struct Listener {
  Socket socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket.fd, 4), 0);
    port = PortOf(socket.fd, false);
  }
};

// A client socket of `family` connected to the listener: AF_INET to
// 127.0.0.1, AF_INET6 to ::ffff:127.0.0.1 (a dual-stack socket).
int ConnectTo(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  } else {
    const int only_v6 = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof only_v6);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
    address.sin6_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  }
  return fd;
}

TEST(LoopbackPeer, OurOwnConnectionsAreOurUsersWhateverTheirFamily) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4 client" : "dual-stack client");
    Listener listener;
    Socket client{ConnectTo(family, listener.port)};
    ASSERT_GE(client.fd, 0);
    Socket accepted{::accept(listener.socket.fd, nullptr, nullptr)};
    ASSERT_GE(accepted.fd, 0);
    const std::uint16_t client_port = PortOf(accepted.fd, true);

    EXPECT_EQ(platform::LoopbackPeerUser(INADDR_LOOPBACK, listener.port, INADDR_LOOPBACK, client_port),
              platform::PeerUser::kSameUser);
    EXPECT_EQ(platform::LoopbackPeerUser(INADDR_LOOPBACK, listener.port, INADDR_LOOPBACK,
                                         static_cast<std::uint16_t>(client_port + 1)),
              platform::PeerUser::kUnknown)
        << "no such connection";
    EXPECT_EQ(platform::LoopbackPeerUser(INADDR_LOOPBACK, static_cast<std::uint16_t>(listener.port + 1),
                                         INADDR_LOOPBACK, client_port),
              platform::PeerUser::kUnknown)
        << "the right client, but to another port";
  }
}

// A socket made by a process running as nobody is nobody's.
TEST(LoopbackPeer, AnotherUsersConnectionIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4 client" : "dual-stack client");
    Listener listener;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
      const int fd = ConnectTo(family, listener.port);
      char done = 0;
      ::close(ready[1]);
      (void)::read(ready[0], &done, 1);  // holds the connection until the parent has looked
      ::_exit(fd >= 0 ? 0 : 3);
    }
    ::close(ready[0]);
    Socket accepted{::accept(listener.socket.fd, nullptr, nullptr)};
    ASSERT_GE(accepted.fd, 0);
    EXPECT_EQ(platform::LoopbackPeerUser(INADDR_LOOPBACK, listener.port, INADDR_LOOPBACK,
                                         PortOf(accepted.fd, true)),
              platform::PeerUser::kOtherUser);
    ::close(ready[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace tarvox_test

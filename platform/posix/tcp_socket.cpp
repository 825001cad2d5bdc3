#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/wait_handle.h"
#include "posix/descriptor.h"

namespace platform {
namespace {

thread_local int t_last_error = 0;

bool Fail() {
  t_last_error = errno;
  return false;
}

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

bool SetTimeout(SocketHandle socket, int option, int milliseconds) {
  if (milliseconds < 0) {
    errno = EINVAL;
    return Fail();
  }
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  if (::setsockopt(Fd(socket), SOL_SOCKET, option, &limit, sizeof limit) != 0) return Fail();
  return true;
}

}  // namespace

int LastSocketError() { return t_last_error; }

bool IsTimeoutError(int os_error) {
  return os_error == EAGAIN || os_error == EWOULDBLOCK || os_error == ETIMEDOUT;
}

void IgnoreBrokenPipeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

bool ParseIpv4Address(const char* text, std::uint32_t& address) {
  if (text == nullptr) return false;
  in_addr parsed{};
  // inet_aton is inet_addr without its ambiguity at 255.255.255.255, and
  // like it ends the address at a blank.
  if (::inet_aton(text, &parsed) == 0) return false;
  address = parsed.s_addr;
  return true;
}

bool FormatIpv4Address(std::uint32_t address, char* out, std::size_t capacity) {
  if (out == nullptr || capacity < 16) return false;
  const std::uint32_t host = ntohl(address);
  std::snprintf(out, capacity, "%u.%u.%u.%u", (host >> 24) & 0xFF, (host >> 16) & 0xFF, (host >> 8) & 0xFF,
                host & 0xFF);
  return true;
}

SocketHandle CreateTcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    Fail();
    return kNoSocket;
  }
  return fd;
}

bool SetReceiveTimeout(SocketHandle socket, int milliseconds) {
  return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

bool SetSendTimeout(SocketHandle socket, int milliseconds) { return SetTimeout(socket, SO_SNDTIMEO, milliseconds); }

bool SetNoDelay(SocketHandle socket) {
  const int on = 1;
  if (::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return Fail();
  return true;
}

bool ConnectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return Fail();
  return true;
}

long SendSome(SocketHandle socket, const void* bytes, std::size_t count) {
  for (;;) {
    const ssize_t n = ::send(Fd(socket), bytes, count, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      Fail();
      return -1;
    }
  }
}

long ReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::recv(Fd(socket), buffer, capacity, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      Fail();
      return -1;
    }
  }
}

int WaitReadable(SocketHandle socket, int milliseconds) {
  const int ready = WaitForHandle(posix::WaitHandleOf(Fd(socket)), milliseconds);
  if (ready < 0) Fail();
  return ready;
}

void CloseSocket(SocketHandle socket) {
  if (socket == kNoSocket) return;
  if (::close(Fd(socket)) != 0) Fail();
}

}  // namespace platform

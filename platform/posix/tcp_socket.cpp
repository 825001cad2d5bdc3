#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/ipv4_address.h"
#include "platform/wait_handle.h"
#include "posix/descriptor.h"
#include "posix/termination_signals.h"

namespace platform {
namespace {

thread_local int t_last_error = 0;

bool Fail() {
  t_last_error = errno;
  return false;
}

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// 1500 ms becomes 1 s and 500000 us. Zero gives a zero timeval, which the socket layer takes as no
// time-out, so calls then block without limit.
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

// A descriptor that is readable while a termination signal waits for the
// main loop. The loops block the termination signals in every thread and
// read them from a signalfd of their own; a second signalfd over the same
// set is readable while one of them is pending, without taking it, and
// blocks nothing itself. Made once, kept for the process's life; -1 when it
// cannot be had (waits are then bounded by their time limits alone).
int TerminationWatch() {
  static const int fd = [] {
    const sigset_t termination = posix::TerminationSignalSet();
    return ::signalfd(-1, &termination, SFD_NONBLOCK | SFD_CLOEXEC);
  }();
  return fd;
}

sockaddr_in Peer(std::uint32_t address, std::uint16_t port) {
  return common::Ipv4Peer<sockaddr_in, AF_INET>(address, common::NetworkOrder16(port));
}

bool TerminationWaiting() {
  pollfd watched{TerminationWatch(), POLLIN, 0};
  return watched.fd >= 0 && ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

SocketWait WaitFor(int fd, short events, int milliseconds) {
  if (fd < 0) {  // poll would skip it and report a time-out
    errno = EBADF;
    Fail();
    return SocketWait::kFailed;
  }
  const long long deadline = milliseconds < 0 ? 0 : NowMs() + milliseconds;
  const int watch = TerminationWatch();
  for (;;) {
    int wait = -1;
    if (milliseconds >= 0) {
      const long long left = deadline - NowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd watched[2] = {{fd, events, 0}, {watch, POLLIN, 0}};
    const int n = ::poll(watched, watch >= 0 ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail();
      return SocketWait::kFailed;
    }
    if (n == 0) return SocketWait::kTimedOut;
    if ((watched[1].revents & POLLIN) != 0) return SocketWait::kEnding;
    if ((watched[0].revents & POLLNVAL) != 0) {
      errno = EBADF;
      Fail();
      return SocketWait::kFailed;
    }
    // A hang-up or an error counts as ready: the next call reports it.
    if ((watched[0].revents & (events | POLLHUP | POLLERR)) != 0) return SocketWait::kReady;
  }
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

bool SetSendTimeout(SocketHandle socket, int milliseconds) {
  return SetTimeout(socket, SO_SNDTIMEO, milliseconds);
}

bool SetNoDelay(SocketHandle socket) {
  const int on = 1;
  if (::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return Fail();
  return true;
}

bool ConnectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in peer = Peer(address, port);
  if (::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return Fail();
  return true;
}

SocketWait WaitForSocket(SocketHandle socket, SocketEvent event, int milliseconds) {
  return WaitFor(Fd(socket), event == SocketEvent::kReadable ? POLLIN : POLLOUT, milliseconds);
}

SocketWait ConnectSocketWithin(SocketHandle socket, std::uint32_t address, std::uint16_t port,
                               int milliseconds) {
  const int fd = Fd(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    Fail();
    return SocketWait::kFailed;
  }
  // A request to end that waits already: no new connection is made.
  if (TerminationWaiting()) return SocketWait::kEnding;
  const sockaddr_in peer = Peer(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return SocketWait::kReady;
  if (errno != EINPROGRESS && errno != EINTR) {
    Fail();
    return SocketWait::kFailed;
  }
  const SocketWait done = WaitFor(fd, POLLOUT, milliseconds);
  if (done != SocketWait::kReady) return done;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    Fail();
    return SocketWait::kFailed;
  }
  if (error != 0) {
    errno = error;
    Fail();
    return SocketWait::kFailed;
  }
  return SocketWait::kReady;
}

// May take fewer than `count` bytes; the caller sends the rest. MSG_NOSIGNAL turns a closed peer
// into an EPIPE failure instead of a SIGPIPE.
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

// With a non-zero capacity, 0 means that the peer has ended its stream; a time-out is -1 with an
// error that IsTimeoutError accepts.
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

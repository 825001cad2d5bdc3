// TCP client sockets with Windows Sockets 2. Each socket holds one use of
// the library (WSAStartup) from CreateTcpSocket to CloseSocket.
#include "platform/tcp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "common/ipv4_address.h"
#include "win32/loop_link.h"
#include "win32/winsock_library.h"

namespace platform {
namespace {

thread_local int t_last_error = 0;

bool Fail() {
  t_last_error = ::WSAGetLastError();
  return false;
}

SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

sockaddr_in Peer(std::uint32_t address, std::uint16_t port) {
  return common::Ipv4Peer<sockaddr_in, AF_INET>(address, common::NetworkOrder16(port));
}

// Winsock takes its time-outs as a DWORD of milliseconds.
bool SetTimeout(SocketHandle socket, int option, int milliseconds) {
  if (milliseconds < 0) {
    t_last_error = WSAEINVAL;
    return false;
  }
  const DWORD limit = static_cast<DWORD>(milliseconds);
  if (::setsockopt(Sock(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&limit), sizeof limit) !=
      0) {
    return Fail();
  }
  return true;
}

// A look without waiting: 1 ready for `event` (or an error to report: a
// failed connect shows in the exception set on Windows), 0 not, -1 failed.
int Look(SOCKET s, SocketEvent event) {
  fd_set wanted;
  FD_ZERO(&wanted);
  FD_SET(s, &wanted);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval now{};
  const int n = event == SocketEvent::kReadable ? ::select(0, &wanted, nullptr, &failed, &now)
                                                : ::select(0, nullptr, &wanted, &failed, &now);
  if (n == SOCKET_ERROR) {
    Fail();
    return -1;
  }
  return n > 0 ? 1 : 0;
}

// Never longer than this in one wait: Winsock records FD_WRITE only after a
// send was refused, so a socket that became writable in between is found by
// the next look instead.
constexpr DWORD kLongestSlice = 250;

// The socket's network events and the program's request to end, waited
// for together; each wake-up is confirmed by a look. The events are asked
// for before the first look, so nothing that happens after it is missed.
SocketWait WaitFor(SOCKET s, SocketEvent event, int milliseconds) {
  const HANDLE ending = win32::TerminationRequested();
  const WSAEVENT network = ::WSACreateEvent();
  if (network == WSA_INVALID_EVENT) {
    Fail();
    return SocketWait::kFailed;
  }
  const long interest =
      event == SocketEvent::kReadable ? (FD_READ | FD_CLOSE) : (FD_WRITE | FD_CONNECT | FD_CLOSE);
  if (::WSAEventSelect(s, network, interest) != 0) {
    Fail();
    ::WSACloseEvent(network);
    return SocketWait::kFailed;
  }
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
  SocketWait outcome = SocketWait::kTimedOut;
  for (;;) {
    if (ending != nullptr && ::WaitForSingleObject(ending, 0) == WAIT_OBJECT_0) {
      outcome = SocketWait::kEnding;
      break;
    }
    const int look = Look(s, event);
    if (look != 0) {
      outcome = look > 0 ? SocketWait::kReady : SocketWait::kFailed;
      break;
    }
    DWORD slice = kLongestSlice;
    if (milliseconds >= 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= deadline) break;  // timed out
      if (deadline - now < slice) slice = static_cast<DWORD>(deadline - now);
    }
    const HANDLE waited[2] = {network, ending};
    const DWORD woke = ::WaitForMultipleObjects(ending != nullptr ? 2 : 1, waited, FALSE, slice);
    if (woke == WAIT_FAILED) {
      t_last_error = static_cast<int>(::GetLastError());
      outcome = SocketWait::kFailed;
      break;
    }
    ::WSAResetEvent(network);
  }
  // The socket stays non-blocking without its events.
  ::WSAEventSelect(s, nullptr, 0);
  ::WSACloseEvent(network);
  return outcome;
}

}  // namespace

int LastSocketError() { return t_last_error; }

bool IsTimeoutError(int os_error) { return os_error == WSAETIMEDOUT || os_error == WSAEWOULDBLOCK; }

void IgnoreBrokenPipeSignal() {}  // Windows raises no signal for a send to a peer that has gone

SocketHandle CreateTcpSocket() {
  if (!win32::UseWinsock()) {
    t_last_error = ::WSAGetLastError();
    return kNoSocket;
  }
  // WSA_FLAG_NO_HANDLE_INHERIT: no child process gets the socket.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | 0x80);
  if (s == INVALID_SOCKET) {
    Fail();
    win32::ReleaseWinsock();
    return kNoSocket;
  }
  return static_cast<SocketHandle>(s);
}

bool SetReceiveTimeout(SocketHandle socket, int milliseconds) {
  return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

bool SetSendTimeout(SocketHandle socket, int milliseconds) {
  return SetTimeout(socket, SO_SNDTIMEO, milliseconds);
}

bool SetNoDelay(SocketHandle socket) {
  const BOOL on = TRUE;
  if (::setsockopt(Sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) !=
      0) {
    return Fail();
  }
  return true;
}

bool ConnectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in peer = Peer(address, port);
  if (::connect(Sock(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return Fail();
  return true;
}

SocketWait WaitForSocket(SocketHandle socket, SocketEvent event, int milliseconds) {
  return WaitFor(Sock(socket), event, milliseconds);
}

SocketWait ConnectSocketWithin(SocketHandle socket, std::uint32_t address, std::uint16_t port,
                               int milliseconds) {
  u_long non_blocking = 1;
  if (::ioctlsocket(Sock(socket), FIONBIO, &non_blocking) != 0) {
    Fail();
    return SocketWait::kFailed;
  }
  // A request to end that came already: no new connection is made.
  const HANDLE ending = win32::TerminationRequested();
  if (ending != nullptr && ::WaitForSingleObject(ending, 0) == WAIT_OBJECT_0) return SocketWait::kEnding;
  const sockaddr_in peer = Peer(address, port);
  if (::connect(Sock(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
    return SocketWait::kReady;
  if (::WSAGetLastError() != WSAEWOULDBLOCK) {
    Fail();
    return SocketWait::kFailed;
  }
  const SocketWait done = WaitFor(Sock(socket), SocketEvent::kWritable, milliseconds);
  if (done != SocketWait::kReady) return done;
  int error = 0;
  int size = sizeof error;
  if (::getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    Fail();
    return SocketWait::kFailed;
  }
  if (error != 0) {
    t_last_error = error;
    return SocketWait::kFailed;
  }
  return SocketWait::kReady;
}

long SendSome(SocketHandle socket, const void* bytes, std::size_t count) {
  const int chunk = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(count);
  const int n = ::send(Sock(socket), static_cast<const char*>(bytes), chunk, 0);
  if (n == SOCKET_ERROR) {
    Fail();
    return -1;
  }
  return n;
}

long ReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity) {
  const int room = capacity > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(capacity);
  for (;;) {
    const int n = ::recv(Sock(socket), static_cast<char*>(buffer), room, 0);
    if (n != SOCKET_ERROR) return n;
    if (::WSAGetLastError() != WSAEINTR) {
      Fail();
      return -1;
    }
  }
}

int WaitReadable(SocketHandle socket, int milliseconds) {
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Sock(socket), &readable);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(Sock(socket), &failed);
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    const int n = ::select(0, &readable, nullptr, &failed, milliseconds < 0 ? nullptr : &limit);
    if (n > 0) return 1;  // data, an orderly close or an error to be reported
    if (n == 0) return 0;
    if (::WSAGetLastError() != WSAEINTR) {
      Fail();
      return -1;
    }
  }
}

void CloseSocket(SocketHandle socket) {
  if (socket == kNoSocket) return;
  if (::closesocket(Sock(socket)) != 0) Fail();
  win32::ReleaseWinsock();
}

}  // namespace platform

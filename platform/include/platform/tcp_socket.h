// IPv4 TCP client sockets as the VAN transport uses them: a connect within a
// time limit, after which the socket does not block, waits until it is
// readable or writable that a request to end the process cuts short, and
// the address parsing of inet_addr. Linux realises it with BSD sockets,
// Windows with Winsock; the handle is neutral (a descriptor or a SOCKET).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket_handle.h"

namespace platform {

// The OS error (errno, or WSAGetLastError) of the last failed call of this
// header on the calling thread; 0 before any failure.
int LastSocketError();

// True for the errors a send or receive time-out produces.
bool IsTimeoutError(int os_error);

// A send to a peer that has gone must fail with an error, not end the
// process: on Linux this ignores SIGPIPE for the whole process (TLS writes
// go through OpenSSL's own write calls, which cannot ask for MSG_NOSIGNAL).
// Idempotent; nothing to do on Windows.
void IgnoreBrokenPipeSignal();

// Parses a dotted IPv4 address the way inet_addr does (parts may also be
// octal or hexadecimal, "a.b.c.d" down to "a"); a blank ends the address and
// whatever follows it is ignored, as the settings field holds trailing
// blanks. `address` receives it in network byte order. False for a text that
// is not an address.
bool ParseIpv4Address(const char* text, std::uint32_t& address);

// The address (network byte order) as "a.b.c.d" into `out`, NUL-ended; false
// when `capacity` is below 16.
bool FormatIpv4Address(std::uint32_t address, char* out, std::size_t capacity);

// A new IPv4 stream socket with protocol TCP, or kNoSocket. BSD sockets need
// no library start-up; a realisation whose library does (Winsock) starts it
// here and releases it in CloseSocket.
SocketHandle CreateTcpSocket();

// Time-outs of blocking receives and sends on the socket, in milliseconds.
bool SetReceiveTimeout(SocketHandle socket, int milliseconds);
bool SetSendTimeout(SocketHandle socket, int milliseconds);

// Sends small segments at once rather than waiting to gather more.
bool SetNoDelay(SocketHandle socket);

// Connects to `address` (network byte order) and `port`. False on failure.
bool ConnectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port);

// How a bounded wait on a socket ended.
enum class SocketWait {
  kReady,     // ready (readable or writable), or an error waits to be reported
  kTimedOut,  // the time was up
  kEnding,    // the process has been asked to end: the wait was cut short
  kFailed,    // the wait itself failed (LastSocketError says why)
};

enum class SocketEvent { kReadable, kWritable };

// Waits until `socket` is ready for `event`, at most `milliseconds` (below
// 0: without limit; 0: a look without waiting). A request to end the
// process ends the wait at once with kEnding, also one that came before the
// wait and still waits to be served: on Linux a termination signal
// (SIGTERM, SIGINT, SIGHUP) that the main loop holds blocked to read it
// itself. The request is not taken: the main loop still receives it.
SocketWait WaitForSocket(SocketHandle socket, SocketEvent event, int milliseconds);

// Connects to `address` and `port` within `milliseconds` (below 0: without
// limit), cut short like WaitForSocket. kReady once connected; kFailed when
// the connection was refused or failed (LastSocketError says why). The
// socket is left not blocking, whatever the outcome: from now on SendSome
// and ReceiveSome fail at once, with an error IsTimeoutError accepts, where
// they would have to wait, so every send and receive waits with
// WaitForSocket first.
SocketWait ConnectSocketWithin(SocketHandle socket, std::uint32_t address, std::uint16_t port,
                               int milliseconds);

// One send of up to `count` bytes: the count sent, or -1. Never raises a
// signal when the peer has gone.
long SendSome(SocketHandle socket, const void* bytes, std::size_t count);

// One receive of up to `capacity` bytes, repeated while it is interrupted by
// a signal: the count, 0 when the peer closed in order, -1 on error (a
// receive time-out included).
long ReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity);

// Waits until the socket is readable (data, an orderly close or an error
// waiting to be reported). `milliseconds` below 0 waits without limit.
// 1 readable, 0 time-out, -1 the wait failed.
int WaitReadable(SocketHandle socket, int milliseconds);

// Closes the socket; kNoSocket is ignored.
void CloseSocket(SocketHandle socket);

}  // namespace platform

// The sender: finds the agent's socket and exchanges one message for its
// result, within a time limit.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/runtime_folder.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"
#include "window_packet.h"

namespace varnik_pos {
namespace {

// How long to wait before trying again when the agent's backlog is full.
constexpr int kBacklogRetryMs = 5;

// Turns a relative timeout into one fixed end on the monotonic clock, so the steps sharing it
// spend a single time budget and changes to the wall clock don't matter. A negative timeout means
// no limit.
class Deadline {
 public:
  explicit Deadline(int timeout_ms) : unlimited_(timeout_ms < 0) {
    ::clock_gettime(CLOCK_MONOTONIC, &end_);
    if (unlimited_) return;
    end_.tv_sec += timeout_ms / 1000;
    end_.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    // Carries the overflow so that tv_nsec stays below one second: starting at 10.7 s with 1500 ms
    // gives 11 s and 1200000000 ns, which becomes 12 s and 200000000 ns.
    if (end_.tv_nsec >= 1000000000L) {
      end_.tv_sec += 1;
      end_.tv_nsec -= 1000000000L;
    }
  }

  // Milliseconds left for poll(): -1 without a limit, 0 when it has passed.
  int Remaining() const {
    if (unlimited_) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Adding 999999 keeps a last fraction of a millisecond from becoming 0: with equal seconds and
    // 200000 ns left this gives 1, so poll() still sleeps instead of reporting a timeout early.
    const long long ms = (static_cast<long long>(end_.tv_sec) - now.tv_sec) * 1000 +
                         (end_.tv_nsec - now.tv_nsec + 999999) / 1000000;
    return ms <= 0 ? 0 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
  }

 private:
  bool unlimited_;
  timespec end_{};
};

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice.
class Socket {
 public:
  Socket() = default;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  // Takes ownership without closing an earlier descriptor, so call it only on an empty Socket, as
  // Connect does.
  void reset(int fd) { fd_ = fd; }

 private:
  int fd_ = -1;
};

// Success means only that poll() reported something, which may be an error or a hang-up; the send
// or receive that follows finds out which. Even with no time left, poll() looks once, so a reply
// already queued is still taken.
int WaitFor(int fd, short events, const Deadline& deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, deadline.Remaining());
    if (n > 0) return VARNIK_POS_OK;
    if (n == 0) return VARNIK_POS_ETIMEDOUT;
    // After a signal the loop asks for the remaining time again, so repeated signals can't stretch
    // the limit.
    if (errno != EINTR) return VARNIK_POS_EIO;
  }
}

// Valid for less than 1000 ms, because the whole wait goes into tv_nsec. nanosleep() stores the
// unslept rest back in t, so an interrupted sleep continues rather than restarts.
void SleepMs(int ms) {
  timespec t{0, static_cast<long>(ms) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// "Not found" is what FindWindow returning none means: no socket file, or a
// file nobody listens on.
int Connect(Socket& socket, const Deadline& deadline) {
  const platform::RuntimeFolder folder = platform::OpenRuntimeFolder(false);
  switch (folder.status) {
    case platform::RuntimeFolderStatus::kOk:
      break;
    case platform::RuntimeFolderStatus::kMissing:
      return VARNIK_POS_ENOTFOUND;
    // A folder that fails these checks ends the call before any socket is created, so no request
    // data goes through it.
    case platform::RuntimeFolderStatus::kNotADirectory:
    case platform::RuntimeFolderStatus::kWrongOwner:
    case platform::RuntimeFolderStatus::kOpenToOthers:
      return VARNIK_POS_EUNSAFE;
    case platform::RuntimeFolderStatus::kCannotCreate:
    case platform::RuntimeFolderStatus::kInaccessible:
      return VARNIK_POS_EIO;
  }
  const std::string path = folder.path + "/" + rurivo::kAgentSocketName;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The agent could not listen on a longer path either.
  if (path.size() >= sizeof address.sun_path) return VARNIK_POS_ENOTFOUND;
  // The extra byte is the terminating NUL; the length check above, with >=, leaves room for it.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  // SOCK_SEQPACKET keeps message boundaries, so one send is one message. SOCK_NONBLOCK makes a
  // send or receive that can't proceed return EAGAIN, which leaves the waiting to poll() and the
  // deadline.
  socket.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd() < 0) return VARNIK_POS_EIO;
  for (;;) {
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return VARNIK_POS_OK;
    }
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:  // the agent's backlog is full: it is there, only busy
        // Without a limit Remaining() is -1, so the retries go on until the agent accepts or
        // another error occurs.
        if (deadline.Remaining() == 0) return VARNIK_POS_ETIMEDOUT;
        // A Unix socket refused with EAGAIN has no connection in progress that poll() could wait
        // for, hence a short sleep and a new attempt.
        SleepMs(kBacklogRetryMs);
        continue;
      // ECONNREFUSED covers a socket file left behind with no listener, and EPROTOTYPE a socket of
      // another type at that path.
      case ENOENT:
      case ECONNREFUSED:
      case ENOTSOCK:
      case EPROTOTYPE:
        return VARNIK_POS_ENOTFOUND;
      default:
        return VARNIK_POS_EIO;
    }
  }
}

int SendPacket(const Socket& socket, const std::uint8_t* packet, std::size_t size,
               const Deadline& deadline) {
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the POS
    // program that uses this library.
    const ssize_t n = ::send(socket.fd(), packet, size, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(size)) return VARNIK_POS_OK;
    if (n >= 0) return VARNIK_POS_EIO;  // a packet goes whole or not at all
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return VARNIK_POS_EIO;
    if (const int waited = WaitFor(socket.fd(), POLLOUT, deadline); waited != VARNIK_POS_OK) {
      return waited;
    }
  }
}

int ReceiveReply(const Socket& socket, const Deadline& deadline, std::int64_t& result) {
  std::uint8_t reply[rurivo::kReplyPacketBytes];
  for (;;) {
    if (const int waited = WaitFor(socket.fd(), POLLIN, deadline); waited != VARNIK_POS_OK) {
      return waited;
    }
    // MSG_TRUNC gives the packet's real size, so an oversized one is noticed.
    const ssize_t n = ::recv(socket.fd(), reply, sizeof reply, MSG_TRUNC);
    if (n < 0) {
      // Readiness is only a hint, so an empty receive goes back to waiting under the same
      // deadline.
      if (errno == EINTR || errno == EAGAIN) continue;
      return VARNIK_POS_EIO;
    }
    if (n == 0) return VARNIK_POS_EIO;  // the agent closed without answering
    // DecodeReply compares n with the expected size before it reads a byte, so a length larger
    // than the buffer is rejected without reading past it.
    if (!DecodeReply(reply, static_cast<std::size_t>(n), result)) return VARNIK_POS_EIO;
    return VARNIK_POS_OK;
  }
}

// Runs encode, connect, send and receive in that order and returns the first failure. The caller's
// result is written only once a valid reply has arrived, which includes a refusal; on other
// failures it keeps its old value.
int Exchange(const WindowMessage& message, int timeout_ms, std::int64_t* result) {
  // Checked here because EncodePacket answers 0 for every bad input, and callers need to tell too
  // long from invalid.
  if (message.count > rurivo::kMaxRequestBytes) return VARNIK_POS_ETOOLONG;
  // One fixed buffer; nothing is allocated per message.
  std::uint8_t packet[rurivo::kMaxPacketBytes];
  const std::size_t size = EncodePacket(message, packet, sizeof packet);
  if (size == 0) return VARNIK_POS_EINVAL;

  const Deadline deadline(timeout_ms);
  Socket socket;
  if (const int connected = Connect(socket, deadline); connected != VARNIK_POS_OK) return connected;
  if (const int sent = SendPacket(socket, packet, size, deadline); sent != VARNIK_POS_OK) return sent;
  std::int64_t value = 0;
  if (const int got = ReceiveReply(socket, deadline, value); got != VARNIK_POS_OK) return got;
  if (result != nullptr) *result = value;
  return value == rurivo::kPacketRefused ? VARNIK_POS_EREFUSED : VARNIK_POS_OK;
}

}  // namespace
}  // namespace varnik_pos

using varnik_pos::WindowMessage;

extern "C" {

// Connects and disconnects without sending a packet, giving up on a full backlog after about one
// second.
int varnik_pos_find_agent(void) {
  try {
    varnik_pos::Socket socket;
    return varnik_pos::Connect(socket, varnik_pos::Deadline(1000));
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_send_message(uint32_t message, uint64_t wparam, int64_t lparam, int timeout_ms,
                            int64_t* result) {
  try {
    WindowMessage m;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    return varnik_pos::Exchange(m, timeout_ms, result);
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_copy_data(uint64_t wparam, uint64_t dwdata, const void* bytes, size_t count,
                         int timeout_ms, int64_t* result) {
  if (count > VARNIK_POS_MAX_REQUEST) return VARNIK_POS_ETOOLONG;
  if (bytes == nullptr && count > 0) return VARNIK_POS_EINVAL;
  try {
    WindowMessage m;
    m.message = VARNIK_POS_WM_COPYDATA;
    m.wparam = wparam;
    m.dwdata = dwdata;
    // Only borrowed: Exchange copies the bytes into its packet before sending, so the caller's
    // buffer has to last just until this call returns.
    m.data = static_cast<const std::uint8_t*>(bytes);
    m.count = count;
    return varnik_pos::Exchange(m, timeout_ms, result);
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_sp_msg(uint64_t wparam, int64_t operation, int timeout_ms, int64_t* result) {
  return varnik_pos_send_message(VARNIK_POS_WM_SP_MSG, wparam, operation, timeout_ms, result);
}

int varnik_pos_command(uint32_t id, int timeout_ms, int64_t* result) {
  // wParam: the identifier in the low word, notification code 0 (a menu);
  // identifiers are 16-bit.
  if (id > 0xFFFFu) return VARNIK_POS_EINVAL;
  return varnik_pos_send_message(VARNIK_POS_WM_COMMAND, id, 0, timeout_ms, result);
}

}  // extern "C"

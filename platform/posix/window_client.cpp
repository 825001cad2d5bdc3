// The sender on Linux: finds the window's socket and exchanges one packet
// for its result, within a time limit.
#include "platform/window_client.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>

#include <string>

#include "posix/descriptor.h"
#include "posix/runtime_folder.h"
#include "posix/window_packet.h"
#include "posix/window_socket.h"
#include "rurivo/shared.h"

namespace platform {
namespace {

using posix::Descriptor;

// How long to wait before trying again when the window's backlog is full.
constexpr int kBacklogRetryMs = 5;

class Deadline {
 public:
  explicit Deadline(int timeout_ms) : m_Unlimited(timeout_ms < 0) {
    ::clock_gettime(CLOCK_MONOTONIC, &m_End);
    if (m_Unlimited) return;
    m_End.tv_sec += timeout_ms / 1000;
    m_End.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (m_End.tv_nsec >= 1000000000L) {
      m_End.tv_sec += 1;
      m_End.tv_nsec -= 1000000000L;
    }
  }

  // Milliseconds left for poll(): -1 without a limit, 0 when it has passed.
  int Remaining() const {
    if (m_Unlimited) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (static_cast<long long>(m_End.tv_sec) - now.tv_sec) * 1000 +
                         (m_End.tv_nsec - now.tv_nsec + 999999) / 1000000;
    return ms <= 0 ? 0 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
  }

 private:
  bool m_Unlimited;
  timespec m_End{};
};

WindowClientStatus WaitFor(int fd, short events, const Deadline& deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, deadline.Remaining());
    if (n > 0) return WindowClientStatus::kOk;
    if (n == 0) return WindowClientStatus::kTimedOut;
    if (errno != EINTR) return WindowClientStatus::kIoError;
  }
}

void SleepMs(int ms) {
  timespec t{0, static_cast<long>(ms) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The window's socket path in the (checked) runtime folder.
WindowClientStatus WindowPath(std::string_view title, std::string& path) {
  // No window can have a title that is no file name.
  if (!posix::IsUsableTitle(title)) return WindowClientStatus::kNotFound;
  const posix::RuntimeFolder folder = posix::OpenRuntimeFolder(false);
  switch (folder.status) {
    case posix::RuntimeFolderStatus::kOk: break;
    case posix::RuntimeFolderStatus::kMissing: return WindowClientStatus::kNotFound;
    case posix::RuntimeFolderStatus::kNotADirectory:
    case posix::RuntimeFolderStatus::kWrongOwner:
    case posix::RuntimeFolderStatus::kOpenToOthers: return WindowClientStatus::kUnsafeFolder;
    case posix::RuntimeFolderStatus::kCannotCreate:
    case posix::RuntimeFolderStatus::kInaccessible: return WindowClientStatus::kIoError;
  }
  path = posix::WindowSocketPath(folder.path, title);
  return WindowClientStatus::kOk;
}

// "Not found" is what FindWindow returning none means: no socket file, or a
// file nobody listens on.
WindowClientStatus ConnectTo(const std::string& path, Descriptor& socket, const Deadline& deadline) {
  sockaddr_un address{};
  // The window could not listen on a longer path either.
  if (!posix::WindowSocketAddress(path, address)) return WindowClientStatus::kNotFound;

  socket.reset(posix::NewWindowSocket());
  if (socket.get() < 0) return WindowClientStatus::kIoError;
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return WindowClientStatus::kOk;
    }
    switch (errno) {
      case EINTR: continue;
      case EAGAIN:  // the window's backlog is full: it is there, only busy
        if (deadline.Remaining() == 0) return WindowClientStatus::kTimedOut;
        SleepMs(kBacklogRetryMs);
        continue;
      case ENOENT:
      case ECONNREFUSED:
      case ENOTSOCK:
      case EPROTOTYPE: return WindowClientStatus::kNotFound;
      default: return WindowClientStatus::kIoError;
    }
  }
}

WindowClientStatus Connect(std::string_view title, Descriptor& socket, const Deadline& deadline) {
  std::string path;
  if (const WindowClientStatus found = WindowPath(title, path); found != WindowClientStatus::kOk)
    return found;
  return ConnectTo(path, socket, deadline);
}

WindowClientStatus SendPacket(const Descriptor& socket, const std::uint8_t* packet, std::size_t size,
                              const Deadline& deadline) {
  for (;;) {
    const ssize_t n = ::send(socket.get(), packet, size, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(size)) return WindowClientStatus::kOk;
    if (n >= 0) return WindowClientStatus::kIoError;  // a packet goes whole or not at all
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return WindowClientStatus::kIoError;
    if (const WindowClientStatus waited = WaitFor(socket.get(), POLLOUT, deadline);
        waited != WindowClientStatus::kOk) {
      return waited;
    }
  }
}

// What a kept connection holds before a message goes: nothing, unless the
// window has closed it (or, which never happens, sent what nobody asked).
bool StillUsable(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0;
}

WindowClientStatus ReceiveReply(const Descriptor& socket, const Deadline& deadline, std::int64_t& result,
                                bool* nothing_came = nullptr) {
  std::uint8_t reply[rurivo::kReplyPacketBytes];
  for (;;) {
    if (const WindowClientStatus waited = WaitFor(socket.get(), POLLIN, deadline);
        waited != WindowClientStatus::kOk) {
      return waited;
    }
    // MSG_TRUNC gives the packet's real size, so an oversized one is noticed.
    const ssize_t n = ::recv(socket.get(), reply, sizeof reply, MSG_TRUNC);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
      if (nothing_came != nullptr) *nothing_came = true;
      return WindowClientStatus::kIoError;  // closed without answering
    }
    if (n < 0) return WindowClientStatus::kIoError;
    if (!posix::DecodeReply(reply, static_cast<std::size_t>(n), result)) return WindowClientStatus::kIoError;
    return WindowClientStatus::kOk;
  }
}

}  // namespace

WindowClientStatus FindWindowByTitle(std::string_view title, int timeout_ms) {
  Descriptor socket;
  return Connect(title, socket, Deadline(timeout_ms));
}

WindowClientStatus SendWindowMessage(std::string_view title, const WindowRequest& request, int timeout_ms,
                                     std::int64_t& result) {
  if (request.size > rurivo::kMaxRequestBytes) return WindowClientStatus::kTooLong;
  // One fixed buffer; nothing is allocated per message.
  std::uint8_t packet[rurivo::kMaxPacketBytes];
  const std::size_t size = posix::EncodeRequest(request, packet, sizeof packet);
  if (size == 0) return WindowClientStatus::kInvalid;

  const Deadline deadline(timeout_ms);
  Descriptor socket;
  if (const WindowClientStatus connected = Connect(title, socket, deadline);
      connected != WindowClientStatus::kOk) {
    return connected;
  }
  if (const WindowClientStatus sent = SendPacket(socket, packet, size, deadline);
      sent != WindowClientStatus::kOk) {
    return sent;
  }
  std::int64_t value = 0;
  if (const WindowClientStatus got = ReceiveReply(socket, deadline, value); got != WindowClientStatus::kOk) {
    return got;
  }
  result = value;
  return value == rurivo::kPacketRefused ? WindowClientStatus::kRefused : WindowClientStatus::kOk;
}

void WindowLink::Close() {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Fd = -1;
  m_Path.clear();
}

WindowClientStatus WindowLink::Send(std::string_view title, const WindowRequest& request, int timeout_ms,
                                    std::int64_t& result) {
  if (request.size > rurivo::kMaxRequestBytes) return WindowClientStatus::kTooLong;
  std::uint8_t packet[rurivo::kMaxPacketBytes];
  const std::size_t size = posix::EncodeRequest(request, packet, sizeof packet);
  if (size == 0) return WindowClientStatus::kInvalid;

  const Deadline deadline(timeout_ms);
  // The folder is checked at every message, as for a new connection.
  std::string path;
  if (const WindowClientStatus found = WindowPath(title, path); found != WindowClientStatus::kOk) {
    Close();
    return found;
  }
  // A child of fork shares the connection's socket with its parent, and
  // their replies would cross: it closes its copy and makes its own.
  const long self = static_cast<long>(::getpid());
  if (m_Fd >= 0 && (path != m_Path || m_Owner != self || !StillUsable(m_Fd))) Close();
  for (int attempt = 0;; ++attempt) {
    const bool kept = m_Fd >= 0;
    if (!kept) {
      Descriptor socket;
      if (const WindowClientStatus connected = ConnectTo(path, socket, deadline);
          connected != WindowClientStatus::kOk) {
        return connected;
      }
      m_Fd = socket.release();
      m_Path = path;
      m_Owner = self;
    }
    Descriptor borrowed(m_Fd);
    WindowClientStatus status = SendPacket(borrowed, packet, size, deadline);
    // A send that failed (EPIPE, ECONNRESET) sent nothing.
    bool unsent = status == WindowClientStatus::kIoError;
    std::int64_t value = 0;
    if (status == WindowClientStatus::kOk) status = ReceiveReply(borrowed, deadline, value, &unsent);
    (void)borrowed.release();
    if (status == WindowClientStatus::kOk) {
      result = value;
      return value == rurivo::kPacketRefused ? WindowClientStatus::kRefused : WindowClientStatus::kOk;
    }
    Close();
    // The window drops only connections with nothing unread on them: a kept
    // one closed just as this message went never had it read, and it goes
    // once more on a new connection. A new connection is not tried twice.
    if (!kept || !unsent || attempt > 0) return status;
  }
}

}  // namespace platform

// The agent's window on Linux: a SOCK_SEQPACKET socket in the runtime folder.
// Each packet is one window message; it is handled on the loop's thread and
// answered with its result, so the sender waits as SendMessage does.
#include "platform/message_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "posix/descriptor.h"
#include "posix/runtime_folder.h"
#include "posix/window_packet.h"
#include "posix/window_socket.h"
#include "rurivo/shared.h"

namespace platform {
namespace {

using posix::Descriptor;
using posix::WaitHandleOf;

// Clients held at once, so a flood cannot use up the agent's descriptors. A
// POS sender holds one connection per message, Tarvox one per page for as
// long as the page is open, mostly sending nothing. When all places are
// taken, a newcomer gets the place of the client idle the longest (see
// PlaceForNewcomer): idle holders must never keep a request out. This rather
// than an idle time limit, which would still turn requests away until it ran
// out, and would close pages that are merely quiet.
constexpr std::size_t kMaxClients = 32;
constexpr int kListenBacklog = 16;
// Connections taken per wake-up, so that a flood of them cannot keep the
// loop from the clients' requests.
constexpr int kAcceptsPerWakeup = 64;
// One byte over the largest packet, so an oversized one shows even where
// MSG_TRUNC would not give the real size.
constexpr std::size_t kReceiveBufferBytes = rurivo::kMaxPacketBytes + 1;
// Beside the socket; held while its name is checked, taken or given back.
constexpr char kNameLockSuffix[] = ".window-lock";

bool SameFile(const struct stat& a, dev_t dev, ino_t ino) {
  return S_ISSOCK(a.st_mode) && a.st_dev == dev && a.st_ino == ino;
}

// Two agents starting together must not both take a stale name, nor one
// remove the socket the other has just made.
class NameLock {
 public:
  explicit NameLock(const std::string& path)
      : m_Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (m_Fd < 0) {
      m_Error = errno;
      return;
    }
    while (::flock(m_Fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      m_Error = errno;
      ::close(m_Fd);
      m_Fd = -1;
      return;
    }
  }
  ~NameLock() {
    if (m_Fd >= 0) ::close(m_Fd);  // closing drops the flock
  }
  NameLock(const NameLock&) = delete;
  NameLock& operator=(const NameLock&) = delete;
  bool held() const { return m_Fd >= 0; }
  int error() const { return m_Error; }

 private:
  int m_Fd = -1;
  int m_Error = 0;
};

int Bind(int fd, const sockaddr_un& address) {
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// recv gives 0 both for an empty packet and for the end of the connection.
bool PeerHasClosed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// What a client's connection holds that the loop has not taken yet.
enum class Unread {
  kNothing,
  kRequest,     // a packet waits: its sender waits for the reply
  kPeerClosed,  // its sender has gone: nobody waits for a reply
};

Unread UnreadOn(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return Unread::kNothing;
  if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return Unread::kPeerClosed;
  return (p.revents & POLLIN) != 0 ? Unread::kRequest : Unread::kNothing;
}

}  // namespace

struct MessageWindow::Impl {
  struct Client {
    int fd = -1;
    bool busy = false;    // its request is being handled
    bool paused = false;  // unwatched until that request is answered
    // When it was accepted or last answered, from a counter rather than a
    // clock: it only has to order the clients, and two stamps never tie.
    std::uint64_t last_active = 0;
    std::array<std::uint8_t, kReceiveBufferBytes> packet{};
  };

  Impl(IMainLoop& main_loop, IWindowHandler& window_handler) : loop(main_loop), handler(window_handler) {}

  void OnListenerReadable();
  void Admit(int fd);
  Client* PlaceForNewcomer();
  void OnClientReadable(Client& client);
  void Watch(Client& client);
  void Drop(Client& client);
  void Shutdown();

  IMainLoop& loop;
  IWindowHandler& handler;
  int listener = -1;
  std::string path;
  std::string lock_path;
  dev_t dev = 0;
  ino_t ino = 0;
  // One receive buffer per client: a handler that runs a nested loop (a
  // modal dialog) still reads its request while other clients are served.
  std::array<Client, kMaxClients> clients{};
  std::uint64_t activity = 0;  // the last stamp given out
  int depth = 0;               // handlers on the stack
  bool destroyed = false;
};

void MessageWindow::Impl::OnListenerReadable() {
  for (int taken = 0; taken < kAcceptsPerWakeup; ++taken) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Admit(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return;  // EAGAIN: none left; anything else: try at the next wake-up
  }
}

void MessageWindow::Impl::Admit(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
      peer.uid != ::geteuid()) {
    ::close(fd);  // another user's program gets nothing, not even a refusal
    return;
  }
  Client* place = PlaceForNewcomer();
  if (place == nullptr) {
    ::close(fd);  // every client is being served or has a request waiting
    return;
  }
  if (place->fd >= 0) Drop(*place);
  place->fd = fd;
  place->busy = false;
  place->paused = false;
  place->last_active = ++activity;
  Watch(*place);
}

// A free place, else the place of a client to drop: one whose peer has gone,
// else the one idle the longest. A client whose request is being handled
// (busy, or paused until its reply is sent) or waits to be read is never
// dropped: its sender waits for the answer. Null when every client is such a
// one. Dropping is safe even from a nested loop: only busy clients have a
// handler on the stack.
MessageWindow::Impl::Client* MessageWindow::Impl::PlaceForNewcomer() {
  for (Client& client : clients) {
    if (client.fd < 0) return &client;
  }
  Client* idlest = nullptr;
  for (Client& client : clients) {
    if (client.busy || client.paused) continue;
    const Unread unread = UnreadOn(client.fd);
    if (unread == Unread::kPeerClosed) return &client;
    if (unread == Unread::kRequest) continue;
    if (idlest == nullptr || client.last_active < idlest->last_active) idlest = &client;
  }
  return idlest;
}

void MessageWindow::Impl::Watch(Client& client) {
  loop.WatchReadable(WaitHandleOf(client.fd), [this, &client] { OnClientReadable(client); });
}

void MessageWindow::Impl::OnClientReadable(Client& client) {
  if (client.busy) {
    // A nested loop reached this client while its request is still being
    // handled: its next request waits, so that replies keep their order.
    loop.StopWatching(WaitHandleOf(client.fd));
    client.paused = true;
    return;
  }
  ssize_t n = 0;
  do {
    // MSG_TRUNC gives the packet's real size; the buffer keeps what fits.
    n = ::recv(client.fd, client.packet.data(), client.packet.size(), MSG_DONTWAIT | MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) Drop(client);
    return;
  }
  // A sender that hung up before its message was taken no longer waits for
  // it (it timed out, and may have told its caller the request failed): the
  // message is dropped unhandled, as the window manager drops a sent message
  // whose sender's SendMessageTimeout ran out before it was received. So a
  // request held up by a busy main thread never reaches the terminal after
  // its sender has given it up.
  if (PeerHasClosed(client.fd)) {
    Drop(client);
    return;
  }

  std::int64_t result = rurivo::kPacketRefused;
  WindowRequest request;
  if (posix::DecodeRequest(client.packet.data(), static_cast<std::size_t>(n), request)) {
    client.busy = true;
    ++depth;
    result = handler.OnWindowMessage(request);
    --depth;
    client.busy = false;
    if (destroyed) {
      // Destroy ran inside the handler and left this object to us.
      if (depth == 0) delete this;
      return;
    }
    if (client.fd < 0) return;
  }

  const posix::ReplyPacket reply = posix::EncodeReply(result);
  ssize_t sent = 0;
  do {
    // A client that does not read its replies is dropped, never waited for.
    sent = ::send(client.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(reply.size())) {
    Drop(client);
    return;
  }
  // Idle from its answer on: while its request was handled it was busy.
  client.last_active = ++activity;
  if (client.paused) {
    client.paused = false;
    Watch(client);
  }
}

void MessageWindow::Impl::Drop(Client& client) {
  loop.StopWatching(WaitHandleOf(client.fd));
  ::close(client.fd);
  client.fd = -1;
  client.busy = false;
  client.paused = false;
}

void MessageWindow::Impl::Shutdown() {
  destroyed = true;
  for (Client& client : clients) {
    if (client.fd >= 0) Drop(client);
  }
  loop.StopWatching(WaitHandleOf(listener));
  {
    // Unlinked only while it is still the socket made by Create: an agent
    // that has since replaced a stale name keeps its own.
    const NameLock lock(lock_path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && SameFile(st, dev, ino)) ::unlink(path.c_str());
  }
  ::close(listener);
  listener = -1;
}

MessageWindow::~MessageWindow() { Destroy(); }

// The socket's path is one window's alone: a second bind of a live name fails.
bool WindowNameIsExclusive() { return true; }

WindowStatus MessageWindow::Create(std::string_view title, IMainLoop& loop, IWindowHandler& handler) {
  Destroy();
  m_Address.clear();
  m_LastError = 0;
  m_FailureText.clear();
  if (!posix::IsUsableTitle(title)) {
    m_LastError = EINVAL;
    return WindowStatus::kFailed;
  }
  const posix::RuntimeFolder folder = posix::OpenRuntimeFolder(true);
  if (folder.status != posix::RuntimeFolderStatus::kOk) {
    m_LastError = folder.error != 0 ? folder.error : EACCES;
    m_FailureText = posix::RuntimeFolderMessage(folder);
    return WindowStatus::kFailed;
  }
  const std::string path = posix::WindowSocketPath(folder.path, title);
  m_Address = path;
  sockaddr_un address{};
  if (!posix::WindowSocketAddress(path, address)) {
    m_LastError = ENAMETOOLONG;
    return WindowStatus::kFailed;
  }

  const std::string lock_path = path + kNameLockSuffix;
  const NameLock lock(lock_path);
  if (!lock.held()) {
    m_LastError = lock.error();
    return WindowStatus::kFailed;
  }
  Descriptor listener(posix::NewWindowSocket());
  if (listener.get() < 0) {
    m_LastError = errno;
    return WindowStatus::kFailed;
  }
  if (Bind(listener.get(), address) != 0) {
    if (errno != EADDRINUSE) {
      m_LastError = errno;
      return WindowStatus::kFailed;
    }
    // The name is taken. Only a socket nobody listens on (an agent that
    // died) is ours to replace.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      m_LastError = errno;
      return WindowStatus::kFailed;
    }
    if (!S_ISSOCK(st.st_mode)) {
      m_LastError = EEXIST;
      return WindowStatus::kFailed;
    }
    const Descriptor probe(posix::NewWindowSocket());
    if (probe.get() < 0) {
      m_LastError = errno;
      return WindowStatus::kFailed;
    }
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN) {  // EAGAIN: its backlog is full, it is there
      m_LastError = EADDRINUSE;
      return WindowStatus::kAlreadyExists;
    }
    if (errno != ECONNREFUSED) {  // e.g. a live socket of another kind
      m_LastError = errno;
      return WindowStatus::kFailed;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      m_LastError = errno;
      return WindowStatus::kFailed;
    }
    if (Bind(listener.get(), address) != 0) {
      m_LastError = errno;
      return WindowStatus::kFailed;
    }
  }
  struct stat made {};
  if (::listen(listener.get(), kListenBacklog) != 0 || ::lstat(path.c_str(), &made) != 0) {
    m_LastError = errno;
    ::unlink(path.c_str());
    return WindowStatus::kFailed;
  }

  auto* impl = new Impl(loop, handler);
  impl->listener = listener.release();
  impl->path = path;
  impl->lock_path = lock_path;
  impl->dev = made.st_dev;
  impl->ino = made.st_ino;
  loop.WatchReadable(WaitHandleOf(impl->listener), [impl] { impl->OnListenerReadable(); });
  m_Impl = impl;
  return WindowStatus::kOk;
}

void MessageWindow::Destroy() {
  if (m_Impl == nullptr) return;
  Impl* impl = m_Impl;
  m_Impl = nullptr;
  impl->Shutdown();
  // Called from inside the handler: the handler's caller deletes it.
  if (impl->depth == 0) delete impl;
}

bool MessageWindow::exists() const { return m_Impl != nullptr; }

}  // namespace platform

// The device's folder watched with inotify: a name created, moved in or
// changed there (devtmpfs makes /dev/ttyUSB0 anew when an adapter comes
// back; a link to a pseudo-terminal is replaced) wakes the main loop.
#include "platform/device_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "posix/descriptor.h"
#include "posix/path_conversion.h"
#include "posix/registry_file.h"

namespace platform {

struct DeviceWatch::Impl {
  IMainLoop* loop = nullptr;
  int fd = -1;
  std::string name;  // the device's file name in the watched folder
  std::function<void()> on_change;

  ~Impl() {
    if (fd >= 0) {
      loop->StopWatching(posix::WaitHandleOf(fd));
      ::close(fd);
    }
  }

  void OnReadable() {
    // Events come whole; a buffer for a few of them at a time.
    alignas(inotify_event) std::array<char, 4096> events{};
    bool ours = false;
    for (;;) {
      const ssize_t n = ::read(fd, events.data(), events.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
        // An overflow may have lost the event we wait for: look anyway.
        if ((event->mask & IN_Q_OVERFLOW) != 0 || (event->len > 0 && name == event->name)) ours = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (ours && on_change) on_change();
  }
};

DeviceWatch::DeviceWatch() = default;
DeviceWatch::~DeviceWatch() = default;

bool DeviceWatch::Start(std::string_view port_name, IMainLoop& loop, std::function<void()> on_change) {
  Stop();
  const std::string path = posix::FileSystemPath(posix::SerialDevicePath(port_name));
  const std::size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) return false;
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);

  auto impl = std::make_unique<Impl>();
  impl->loop = &loop;
  impl->name = path.substr(slash + 1);
  impl->on_change = std::move(on_change);
  impl->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->fd < 0) return false;
  constexpr std::uint32_t kChanges = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE;
  if (::inotify_add_watch(impl->fd, folder.c_str(), kChanges | IN_ONLYDIR) < 0) {
    ::close(impl->fd);
    impl->fd = -1;
    return false;
  }
  Impl* raw = impl.get();
  loop.WatchReadable(posix::WaitHandleOf(raw->fd), [raw] { raw->OnReadable(); });
  m_Impl = std::move(impl);
  return true;
}

void DeviceWatch::Stop() { m_Impl.reset(); }

bool DeviceWatch::watching() const { return m_Impl != nullptr; }

}  // namespace platform

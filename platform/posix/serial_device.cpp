#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "posix/path_conversion.h"
#include "posix/registry_file.h"

namespace platform {
namespace {

bool SpeedFor(std::uint32_t baud, speed_t& speed) {
  switch (baud) {
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    default: return false;
  }
}

class PosixSerialDevice final : public ISerialDevice {
 public:
  ~PosixSerialDevice() override {
    Close();
    const int wake = m_WakeFd.load();
    if (wake >= 0) ::close(wake);
  }

  bool Open(std::string_view port_name, std::uint32_t baud) override {
    Close();
    speed_t speed{};
    if (!SpeedFor(baud, speed)) return Fail(EINVAL);
    const std::string path = posix::FileSystemPath(posix::SerialDevicePath(port_name));
    // O_NONBLOCK so that opening does not wait for a carrier, and so that a
    // read takes what has arrived and never waits, whatever the line's
    // VMIN (the far end of a pseudo-terminal can set it); writes wait for
    // room themselves (see Write).
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(errno);
    // flock keeps out a second holder even when it runs as root, which
    // TIOCEXCL alone does not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
      const int error = errno;
      ::close(fd);
      return Fail(error == EWOULDBLOCK ? EBUSY : error);
    }
    termios line{};
    if (::tcgetattr(fd, &line) != 0) return CloseAndFail(fd);
    ::cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VSTART] = 0x11;
    line.c_cc[VSTOP] = 0x13;
    line.c_cc[VMIN] = 0;  // a read returns at once with what has arrived
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &line) != 0) {
      return CloseAndFail(fd);
    }
    ::tcflush(fd, TCIOFLUSH);
    m_Fd = fd;
    // A cancel left over from the last opening (the port closing after its
    // thread had ended) is not meant for the watch to come.
    m_Cancelled.store(false);
    m_ReadSinceWait.store(true);
    const int wake = m_WakeFd.load();
    std::uint64_t drained = 0;
    if (wake >= 0) (void)!::read(wake, &drained, sizeof drained);
    return true;
  }

  void Close() override {
    if (m_Fd < 0) return;
    ::tcflush(m_Fd, TCIOFLUSH);
    ::close(m_Fd);  // also drops the flock
    m_Fd = -1;
  }

  bool IsOpen() const override { return m_Fd >= 0; }

  int Write(const std::uint8_t* bytes, int count) override {
    if (m_Fd < 0 || count <= 0) return 0;
    int written = 0;
    while (written < count) {
      const ssize_t n = ::write(m_Fd, bytes + written, static_cast<size_t>(count - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN && WaitForRoom()) continue;
        m_LastError = errno;
        break;
      }
      written += static_cast<int>(n);
    }
    // A write is done when its bytes have left: write() only hands them to
    // the tty layer, and a Purge right after (as after the ACK of a result)
    // must not drop them.
    while (written > 0 && ::tcdrain(m_Fd) != 0 && errno == EINTR) {
    }
    return written;
  }

  // The descriptor never blocks, so the read itself says whether anything
  // was waiting: no FIONREAD before it.
  //
  // Within the watch's batch, a read that came back short of `capacity`
  // took all the line held: the read after it would find nothing, so it is
  // not made, and the batch ends there. Bytes that come in the meantime stay
  // on the line, whose wait then wakes at once for them.
  int ReadAvailable(std::uint8_t* buffer, int capacity) override {
    if (m_Fd < 0 || capacity <= 0) return 0;
    if (m_BatchDrained.exchange(false, std::memory_order_relaxed)) return 0;
    for (;;) {
      const ssize_t n = ::read(m_Fd, buffer, static_cast<size_t>(capacity));
      if (n > 0) {
        m_ReadSinceWait.store(true, std::memory_order_relaxed);
        if (n < capacity && m_InBatch.exchange(false, std::memory_order_relaxed)) {
          m_BatchDrained.store(true, std::memory_order_relaxed);
        }
        return static_cast<int>(n);
      }
      m_InBatch.store(false, std::memory_order_relaxed);
      if (n == 0 || errno == EAGAIN) return 0;
      if (errno == EINTR) continue;
      m_LastError = errno;
      return 0;
    }
  }

  // Writes complete before they return, so nothing of ours waits to go out:
  // only the received bytes are dropped. (Flushing the output side as well
  // would cut off bytes a pseudo-terminal still carries in its buffers.)
  void Purge() override {
    if (m_Fd >= 0) ::tcflush(m_Fd, TCIFLUSH);
  }

  // The wake-up descriptor is made by the first watch and closed only with
  // the device: CancelWait may be writing to it from another thread just as
  // the watch ends, and a descriptor closed then could be reused by someone
  // else before the write lands.
  bool BeginWatch() override {
    if (m_WakeFd.load() >= 0) return true;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      m_LastError = errno;
      return false;
    }
    m_WakeFd.store(wake);
    return true;
  }

  SerialWait WaitForInput() override {
    const int wake = m_WakeFd.load();
    for (;;) {
      if (m_Cancelled.exchange(false)) return SerialWait::kCancelled;
      pollfd watched[2] = {{m_Fd, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = ::poll(watched, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        m_LastError = errno;
        return SerialWait::kDeviceGone;  // never spin on a broken wait
      }
      if (watched[1].revents != 0) {
        std::uint64_t drained = 0;
        (void)!::read(wake, &drained, sizeof drained);
        m_Cancelled.store(false);
        return SerialWait::kCancelled;
      }
      const short events = watched[0].revents;
      constexpr short kTrouble = POLLHUP | POLLERR | POLLNVAL;
      // The usual wake-up: bytes have come, and the reads that follow take
      // them. Only when the device reports trouble, or the last wake-up
      // found nothing to read, is the count of waiting bytes asked for.
      const bool read_last_time = m_ReadSinceWait.exchange(false, std::memory_order_relaxed);
      if ((events & POLLIN) != 0 && (events & kTrouble) == 0 && read_last_time) return BatchBegins();
      int waiting = 0;
      const bool readable = ::ioctl(m_Fd, FIONREAD, &waiting) == 0 && waiting > 0;
      if (readable) return BatchBegins();
      // Hang-up, error, or "readable" with nothing to read (the end of a
      // line whose other side went away): the device is gone.
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0 || (events & POLLIN) != 0) {
        m_LastError = (events & POLLNVAL) != 0 ? EBADF : EIO;
        return SerialWait::kDeviceGone;
      }
    }
  }

  void CancelWait() override {
    m_Cancelled.store(true);
    const int wake = m_WakeFd.load();
    if (wake >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(wake, &one, sizeof one);
    }
  }

  void EndWatch() override {}  // the wake-up stays for the next watch (see BeginWatch)

  int last_error() const override { return m_LastError.load(); }

 private:
  SerialWait BatchBegins() {
    m_BatchDrained.store(false, std::memory_order_relaxed);
    m_InBatch.store(true, std::memory_order_relaxed);
    return SerialWait::kInput;
  }

  // Waits until the line takes bytes again; false on a broken wait.
  bool WaitForRoom() {
    for (;;) {
      pollfd out{m_Fd, POLLOUT, 0};
      const int ready = ::poll(&out, 1, -1);
      if (ready > 0) return (out.revents & (POLLERR | POLLNVAL)) == 0;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  bool Fail(int error) {
    m_LastError = error;
    return false;
  }
  bool CloseAndFail(int fd) {
    m_LastError = errno;
    ::close(fd);
    return false;
  }

  int m_Fd = -1;
  std::atomic<int> m_WakeFd{-1};
  std::atomic<bool> m_Cancelled{false};
  // A read since the last wait took bytes: the wake-up was real, and the
  // next one is taken at its word.
  std::atomic<bool> m_ReadSinceWait{true};
  // The watch's reads after a wake-up, until one comes back short or empty
  // (a read made outside a batch, with no watch, always reads).
  std::atomic<bool> m_InBatch{false};
  // That short read was made: the batch's next read returns 0 unasked.
  std::atomic<bool> m_BatchDrained{false};
  std::atomic<int> m_LastError{0};
};

}  // namespace

std::unique_ptr<ISerialDevice> CreateSerialDevice() { return std::make_unique<PosixSerialDevice>(); }

}  // namespace platform

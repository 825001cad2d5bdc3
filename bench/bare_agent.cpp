// The floor the agent is measured against: the same road from the POS side
// to the terminal and back with nothing of the agent on it. It makes the two
// areas, probes its line with "***" until '@' comes, listens on a window
// socket of the same packet format, writes each WM_COPYDATA frame with its
// LRC to the line and sets the flag "0", and for the terminal's answer frame
// stores the body, sets the flag "1" (waking the POS programs asleep on it)
// and sends ACK. No settings, no status
// file, no result file, no Qt, no threads.
//
//   bare_agent LINE SOCKET AREA-PREFIX
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kAnswerBytes = 3000;
constexpr std::size_t kFlagBytes = 1024;
constexpr std::size_t kHeaderBytes = 36;
constexpr std::uint32_t kWmCopyData = 0x004A;
constexpr std::uint32_t kWmSpMsg = 0x0464;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kAck = 0x06;

// The area stays open with its owner's lock on its first byte, as the
// agent holds it: libvarnik-pos takes an area without it for one left over
// from an agent that ended.
unsigned char* MakeArea(const std::string& name, std::size_t size) {
  ::shm_unlink(name.c_str());
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
  struct flock owner {};
  owner.l_type = F_WRLCK;
  owner.l_whence = SEEK_SET;
  owner.l_start = 0;
  owner.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &owner) != 0) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

// As the agent stores the flag: the digit released, then the POS programs
// asleep on the area's first word woken when it changed.
void SetFlag(unsigned char* flag, char digit) {
  const unsigned char before = flag[0];
  flag[1] = 0;
  std::atomic_ref<unsigned char>(flag[0]).store(static_cast<unsigned char>(digit), std::memory_order_release);
  if (before != static_cast<unsigned char>(digit)) {
    (void)::syscall(SYS_futex, flag, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bare_agent LINE SOCKET AREA-PREFIX\n");
    return 2;
  }
  const std::string prefix = argv[3];
  unsigned char* answer = MakeArea("/" + prefix + "MemMapDouble2", kAnswerBytes);
  unsigned char* flag = MakeArea("/" + prefix + "MemMapInt", kFlagBytes);
  if (answer == nullptr || flag == nullptr) return 1;
  SetFlag(flag, '0');

  const int line = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (line < 0 || ::tcgetattr(line, &tio) != 0) return 1;
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B115200);
  if (::tcsetattr(line, TCSANOW, &tio) != 0) return 1;
  ::tcflush(line, TCIOFLUSH);

  // The probe, as the agent makes it, until the terminal answers.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100 || !WriteAll(line, reinterpret_cast<const std::uint8_t*>("***"), 3)) return 1;
    pollfd p{line, POLLIN, 0};
    std::uint8_t c = 0;
    if (::poll(&p, 1, 100) == 1 && ::read(line, &c, 1) == 1 && c == '@') break;
  }

  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[2]);
  ::unlink(argv[2]);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0) {
    return 1;
  }

  std::vector<pollfd> watched = {{line, POLLIN, 0}, {listener, POLLIN, 0}};
  std::vector<std::uint8_t> frame;
  bool in_frame = false;
  bool want_lrc = false;
  std::uint8_t packet[kHeaderBytes + 4000];
  std::uint8_t bytes[4096];
  for (;;) {
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if ((watched[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(line, bytes, sizeof bytes);
      if (n <= 0) return 0;
      for (ssize_t i = 0; i < n; ++i) {
        const std::uint8_t c = bytes[i];
        if (want_lrc) {
          want_lrc = false;
          in_frame = false;
          std::uint8_t lrc = 0;
          for (std::size_t k = 1; k < frame.size(); ++k) lrc ^= frame[k];
          if (lrc != c || frame.size() < 2 || frame.size() - 2 >= kAnswerBytes) continue;
          const std::size_t body = frame.size() - 2;
          std::memset(answer, 0, 40);
          std::memcpy(answer, frame.data() + 1, body);
          answer[body] = 0;
          SetFlag(flag, '1');
          WriteAll(line, &kAck, 1);
        } else if (in_frame) {
          frame.push_back(c);
          if (c == kEtx) want_lrc = true;
        } else if (c == kStx) {
          frame.assign(1, c);
          in_frame = true;
        } else if (c == kAck) {
          SetFlag(flag, '2');
        }
      }
    }
    if ((watched[1].revents & POLLIN) != 0) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) watched.push_back({client, POLLIN, 0});
    }
    for (std::size_t w = 2; w < watched.size(); ++w) {
      if (watched[w].revents == 0) continue;
      const ssize_t n = ::recv(watched[w].fd, packet, sizeof packet, 0);
      if (n <= 0) {
        ::close(watched[w].fd);
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(w));
        --w;
        continue;
      }
      std::uint32_t message = 0;
      std::int64_t lparam = 0;
      std::uint32_t count = 0;
      std::memcpy(&message, packet, 4);
      std::memcpy(&lparam, packet + 16, 8);
      std::memcpy(&count, packet + 32, 4);
      std::int64_t result = 0;
      if (message == kWmCopyData && kHeaderBytes + count == static_cast<std::size_t>(n) && count > 0) {
        std::uint8_t lrc = 0;
        for (std::uint32_t k = 1; k < count; ++k) lrc ^= packet[kHeaderBytes + k];
        packet[kHeaderBytes + count] = lrc;
        WriteAll(line, packet + kHeaderBytes, count + 1);
        SetFlag(flag, '0');
        result = 1;
      } else if (message == kWmSpMsg && lparam == 5) {
        SetFlag(flag, '0');
        result = 1;
      }
      (void)::send(watched[w].fd, &result, sizeof result, MSG_NOSIGNAL);
    }
  }
}

// nmslisten: a stand-in NMS server. Listens on a UDP port of 127.0.0.1 and
// prints each status report it receives, field by field (CP949 shown as
// UTF-8) and in hex.
//
//   nmslisten [--port N] [--count N] [--timeout S]
//
// The first line is "nmslisten: port N", the port actually bound (--port 0,
// the default, lets the system pick one). Ends after --count datagrams
// (exit 0), or when --timeout seconds pass without that many (exit 1; exit 0
// when no count was asked for). Exit 2 on a usage error or a port it cannot
// bind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_text.h"
#include "platform/text_codec.h"

namespace {

constexpr std::size_t kReportBytes = 83;

// The report's layout, as the NMS server reads it.
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t width;
};
constexpr Field kFields[] = {
    {"cat-id", 0, 10}, {"address", 10, 15}, {"version", 25, 14},
    {"name", 39, 20},  {"filler", 59, 10},  {"phone", 69, 14},
};

int Usage() {
  std::fprintf(stderr, "usage: nmslisten [--port N] [--count N] [--timeout S]\n");
  return 2;
}

bool ParseCount(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PrintReport(long number, const std::uint8_t* bytes, std::size_t count, const sockaddr_in& from) {
  char sender[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
  std::printf("report %ld: %zu bytes from %s:%u\n", number, count, sender,
              static_cast<unsigned>(ntohs(from.sin_port)));
  if (count == kReportBytes) {
    for (const Field& field : kFields) {
      const std::string_view raw(reinterpret_cast<const char*>(bytes) + field.offset, field.width);
      std::printf("  %-8s %2zu..%-2zu \"%s\"\n", field.name, field.offset, field.offset + field.width - 1,
                  platform::Cp949ToUtf8(raw).c_str());
    }
  } else {
    std::printf("  unexpected length (a report has %zu bytes)\n", kReportBytes);
  }
  for (std::size_t row = 0; row < count; row += 16) {
    const std::size_t n = count - row < 16 ? count - row : 16;
    std::printf("  %3zu  %s\n", row, tools::FormatTrace(bytes + row, n).c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  long wanted = 0;     // 0: no limit
  long timeout_s = 0;  // 0: none
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--port") {
      if (!ParseCount(value, 0, 65535, port)) return Usage();
    } else if (arg == "--count") {
      if (!ParseCount(value, 1, 1000000, wanted)) return Usage();
    } else if (arg == "--timeout") {
      if (!ParseCount(value, 1, 86400, timeout_s)) return Usage();
    } else {
      return Usage();
    }
  }

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "nmslisten: socket: %s\n", std::strerror(errno));
    return 2;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    std::fprintf(stderr, "nmslisten: cannot bind 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
    ::close(fd);
    return 2;
  }
  std::printf("nmslisten: port %u\n", static_cast<unsigned>(ntohs(local.sin_port)));
  std::fflush(stdout);

  const long long deadline = timeout_s > 0 ? NowMs() + timeout_s * 1000 : -1;
  long received = 0;
  std::array<std::uint8_t, 2048> buffer{};
  while (wanted == 0 || received < wanted) {
    int wait_ms = -1;
    if (deadline >= 0) {
      const long long left = deadline - NowMs();
      if (left <= 0) break;
      wait_ms = static_cast<int>(left);
    }
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "nmslisten: poll: %s\n", std::strerror(errno));
      break;
    }
    if (n == 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "nmslisten: recvfrom: %s\n", std::strerror(errno));
      break;
    }
    // MSG_TRUNC gives the datagram's real length; only the buffer's worth is shown.
    const std::size_t size = static_cast<std::size_t>(got);
    if (size > buffer.size()) std::printf("(datagram of %zu bytes, first %zu shown)\n", size, buffer.size());
    PrintReport(++received, buffer.data(), size < buffer.size() ? size : buffer.size(), from);
  }
  ::close(fd);
  if (wanted > 0 && received < wanted) {
    std::fprintf(stderr, "nmslisten: timed out after %ld of %ld reports\n", received, wanted);
    return 1;
  }
  return 0;
}

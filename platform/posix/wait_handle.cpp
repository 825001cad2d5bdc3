#include "platform/wait_handle.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "posix/descriptor.h"

namespace platform {
namespace {

long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int WaitForHandle(WaitHandle handle, int milliseconds) {
  const int fd = posix::DescriptorOf(handle);
  if (fd < 0) {  // poll would skip it and report a time-out
    errno = EBADF;
    return -1;
  }
  const long long deadline = milliseconds < 0 ? 0 : NowMs() + milliseconds;
  for (;;) {
    int wait = -1;
    if (milliseconds >= 0) {
      const long long left = deadline - NowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd watched{fd, POLLIN, 0};
    const int n = ::poll(&watched, 1, wait);
    if (n > 0) {
      // A hang-up or error is readable too: the read then reports it.
      if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) return 1;
      if ((watched.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
      }
      continue;
    }
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace platform

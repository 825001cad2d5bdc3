#include "platform/clock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

std::uint64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

class PosixClock final : public IClock {
 public:
  std::uint32_t TickCount() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // wraps at 2^32 like GetTickCount
  }

  void Sleep(std::uint32_t milliseconds) override {
    timespec left{static_cast<time_t>(milliseconds / 1000u),
                  static_cast<long>(milliseconds % 1000u) * 1000000L};
    // nanosleep writes the unslept rest back into `left`, so a signal resumes the wait instead of
    // cutting it short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  // A futex wait on the value's own word: the waker needs no lock and no
  // object of its own, and a change before the wait makes it return at once.
  bool SleepWhile(const std::atomic<int>& value, int expected, std::uint32_t milliseconds) override {
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
    // The deadline in nanoseconds: whole milliseconds would end a wait that
    // was interrupted (a signal) up to one millisecond early.
    const std::uint64_t until = NowNs() + static_cast<std::uint64_t>(milliseconds) * 1000000u;
    for (;;) {
      if (value.load() != expected) return true;
      const std::uint64_t now = NowNs();
      if (now >= until) return false;
      const std::uint64_t left = until - now;
      timespec limit{static_cast<time_t>(left / 1000000000u), static_cast<long>(left % 1000000000u)};
      // EAGAIN: the value changed already; EINTR and time-outs: look again.
      (void)::syscall(SYS_futex, const_cast<std::atomic<int>*>(&value), FUTEX_WAIT_PRIVATE, expected, &limit,
                      nullptr, 0);
    }
  }

  LocalTime Now() override {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  }
};

}  // namespace

void WakeSleepers(std::atomic<int>& value) {
  (void)::syscall(SYS_futex, &value, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

IClock& SystemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace platform

/*
 * Gives callers one shared clock object: ticks come from the monotonic clock, which setting the
 * system time does not move, while the date and time are the real-time clock's in the local zone.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

class PosixClock final : public IClock {
 public:
  std::uint32_t TickCount() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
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

  LocalTime Now() override {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
  }
};

}  // namespace

IClock& SystemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace platform

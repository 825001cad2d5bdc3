// Time as the logic sees it: a millisecond tick count that wraps like
// GetTickCount, a sleep, and the local date and time for log files. Tests
// plug in a clock they drive themselves.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

struct LocalTime {
  int year;    // e.g. 2024
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 60
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start; wraps around at 2^32.
  virtual std::uint32_t TickCount() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual LocalTime Now() = 0;
  // Sleeps up to `milliseconds`, but no longer than `value` holds `expected`:
  // another thread that changes it and calls WakeSleepers ends the sleep at
  // once. True when the value changed. A clock that cannot be woken sleeps
  // the whole time and looks afterwards.
  virtual bool SleepWhile(const std::atomic<int>& value, int expected, std::uint32_t milliseconds) {
    if (value.load() != expected) return true;
    Sleep(milliseconds);
    return value.load() != expected;
  }
};

// Ends the SleepWhile of every thread waiting on `value` (call it after
// changing the value).
void WakeSleepers(std::atomic<int>& value);

// The real clock: a monotonic tick count and the system's local time.
IClock& SystemClock();

}  // namespace platform

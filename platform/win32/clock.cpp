#include "platform/clock.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// The sleepers of SleepWhile wait here; WakeSleepers wakes them all, and each
// looks at its own value again. (WaitOnAddress would do the same without a
// lock, but only from Windows 8 on.)
std::mutex& SleepersLock() {
  static std::mutex lock;
  return lock;
}

std::condition_variable& Sleepers() {
  static std::condition_variable sleepers;
  return sleepers;
}

class Win32Clock final : public IClock {
 public:
  // Milliseconds since the system started, wrapping at 2^32 (49.7 days).
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(::GetTickCount()); }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }

  bool SleepWhile(const std::atomic<int>& value, int expected, std::uint32_t milliseconds) override {
    std::unique_lock<std::mutex> lock(SleepersLock());
    // The waker changes the value before it takes the lock to notify, so a
    // change made before this wait began is seen by the predicate.
    return Sleepers().wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [&] { return value.load() != expected; });
  }

  LocalTime Now() override {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  }
};

}  // namespace

void WakeSleepers(std::atomic<int>& value) {
  (void)value;  // every sleeper looks at its own value
  std::lock_guard<std::mutex> lock(SleepersLock());
  Sleepers().notify_all();
}

IClock& SystemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace platform

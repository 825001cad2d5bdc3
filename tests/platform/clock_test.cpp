// The real clock's wake-able sleep: it ends when another thread changes the
// value it watches, and otherwise lasts its whole time.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SystemClock, SleepWhileEndsWhenTheValueChanges) {
  std::atomic<int> value{1};
  std::thread changer([&] {
    std::this_thread::sleep_for(20ms);
    value.store(2);
    platform::WakeSleepers(value);
  });
  const auto start = Clock::now();
  EXPECT_TRUE(platform::SystemClock().SleepWhile(value, 1, 30000));
  // Woken, not timed out: far below the 30 s asked for.
  EXPECT_LT(Clock::now() - start, 10s);
  changer.join();
}

TEST(SystemClock, SleepWhileReturnsAtOnceWhenTheValueIsAlreadyOther) {
  std::atomic<int> value{3};
  const auto start = Clock::now();
  EXPECT_TRUE(platform::SystemClock().SleepWhile(value, 1, 30000));
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST(SystemClock, SleepWhileWithoutAChangeLastsItsTime) {
  std::atomic<int> value{1};
  const auto start = Clock::now();
  EXPECT_FALSE(platform::SystemClock().SleepWhile(value, 1, 60));
  EXPECT_GE(Clock::now() - start, 60ms);
}

}  // namespace

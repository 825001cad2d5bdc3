// The real clock's wake-able sleep: it ends when another thread changes the
// value it watches, and otherwise lasts its whole time.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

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

// Signals cut the wait short again and again (as they do under a sanitizer,
// or in an agent being sent signals); each time only the rest is waited
// for, and the whole still lasts its time.
TEST(SystemClock, SleepWhileInterruptedBySignalsLastsItsTime) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);
  std::atomic<int> value{1};
  std::atomic<bool> done{false};
  const pthread_t sleeper = ::pthread_self();
  std::thread interrupter([&] {
    while (!done.load()) {
      ::pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(200us);
    }
  });
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    EXPECT_FALSE(platform::SystemClock().SleepWhile(value, 1, 20));
    EXPECT_GE(Clock::now() - start, 20ms) << "round " << round;
  }
  done.store(true);
  interrupter.join();
  ::sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace

#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/wait_handle.h"

namespace {

bool Readable(platform::WaitHandle handle, int timeout_ms) {
  return platform::WaitForHandle(handle, timeout_ms) == 1;
}

TEST(PostedMessageQueue, DeliversInOrderAndSignalsWhileNotEmpty) {
  platform::PostedMessageQueue queue;
  EXPECT_FALSE(Readable(queue.wait_handle(), 0));
  ASSERT_TRUE(queue.Post({0x401, 3, 0}));
  ASSERT_TRUE(queue.Post({0x401, 4, -1}));
  EXPECT_TRUE(Readable(queue.wait_handle(), 0));
  platform::WindowMessage m;
  ASSERT_TRUE(queue.Take(m));
  EXPECT_EQ(m.wparam, 3u);
  EXPECT_TRUE(Readable(queue.wait_handle(), 0));
  ASSERT_TRUE(queue.Take(m));
  EXPECT_EQ(m.wparam, 4u);
  EXPECT_EQ(m.lparam, -1);
  // Readable until the Take that finds nothing, which resets it.
  EXPECT_FALSE(queue.Take(m));
  EXPECT_FALSE(Readable(queue.wait_handle(), 0));
  ASSERT_TRUE(queue.Post({0x401, 5, 0}));
  EXPECT_TRUE(Readable(queue.wait_handle(), 0));
}

TEST(PostedMessageQueue, RefusesWhenFull) {
  platform::PostedMessageQueue queue;
  for (std::size_t i = 0; i < platform::PostedMessageQueue::kCapacity; ++i) {
    ASSERT_TRUE(queue.Post({1, i, 0}));
  }
  EXPECT_FALSE(queue.Post({1, 0, 0}));
  platform::WindowMessage m;
  // Taking the oldest message frees one place, so the next post succeeds.
  ASSERT_TRUE(queue.Take(m));
  EXPECT_EQ(m.wparam, 0u);
  EXPECT_TRUE(queue.Post({1, 9999, 0}));
}

TEST(PostedMessageQueue, NoMessageLostBetweenThreads) {
  platform::PostedMessageQueue queue;
  constexpr std::uint64_t kCount = 50000;
  std::thread poster([&] {
    for (std::uint64_t i = 0; i < kCount; ++i) {
      while (!queue.Post({1, i, 0})) std::this_thread::yield();
    }
  });
  std::uint64_t expected = 0;
  while (expected < kCount) {
    // Reached only after Take has found the queue empty, so a lost wakeup shows as a 5 s timeout.
    ASSERT_TRUE(Readable(queue.wait_handle(), 5000)) << "stalled at " << expected;
    platform::WindowMessage m;
    while (queue.Take(m)) {
      ASSERT_EQ(m.wparam, expected);
      ++expected;
    }
  }
  poster.join();
}

TEST(WaitForHandle, WaitsForAPostWithinItsLimit) {
  using namespace std::chrono_literals;
  platform::PostedMessageQueue queue;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::WaitForHandle(queue.wait_handle(), 50), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    queue.Post({1, 7, 0});
  });
  EXPECT_EQ(platform::WaitForHandle(queue.wait_handle(), -1), 1);  // no limit
  poster.join();
  errno = 0;
  EXPECT_EQ(platform::WaitForHandle(platform::kNoWaitHandle, 1000), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

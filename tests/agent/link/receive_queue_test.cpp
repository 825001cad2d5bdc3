#include "link/receive_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using varnik::CReceiveQueue;

TEST(ReceiveQueue, HoldsAtMost8191Bytes) {
  CReceiveQueue queue;
  for (int i = 0; i < 8191; ++i) ASSERT_EQ(queue.Put(static_cast<std::uint8_t>(i)), 1) << i;
  EXPECT_EQ(queue.Count(), 8191);
  EXPECT_EQ(queue.Put(0xAA), 0);
  EXPECT_EQ(queue.Count(), 8191);
  std::uint8_t b = 0;
  ASSERT_EQ(queue.Get(b), 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(queue.Put(0xAA), 1);
}

TEST(ReceiveQueue, WrapsAroundAndKeepsOrder) {
  CReceiveQueue queue;
  std::uint8_t b = 0;
  for (int i = 0; i < 8192; ++i) {
    ASSERT_EQ(queue.Put(static_cast<std::uint8_t>(i * 7)), 1);
    ASSERT_EQ(queue.Get(b), 1);
    ASSERT_EQ(b, static_cast<std::uint8_t>(i * 7));
  }
  EXPECT_EQ(queue.Count(), 0);
  // Straddle the end of the ring.
  for (int i = 0; i < 100; ++i) queue.Put(static_cast<std::uint8_t>(i));
  EXPECT_EQ(queue.Count(), 100);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(queue.Get(b), 1);
    EXPECT_EQ(b, i);
  }
}

TEST(ReceiveQueue, GetOnEmptyLeavesTheOutputAlone) {
  CReceiveQueue queue;
  std::uint8_t b = 0x5A;
  EXPECT_EQ(queue.Get(b), 0);
  EXPECT_EQ(b, 0x5A);
  queue.Put(1);
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Get(b), 0);
  EXPECT_EQ(b, 0x5A);
}

// The watch thread queues a read only when the free slots outnumber it.
TEST(ReceiveQueue, BurstNeedsMoreFreeSlotsThanBytes) {
  CReceiveQueue queue;
  std::vector<std::uint8_t> held(8000, 0x11);
  ASSERT_TRUE(queue.PutAll(held.data(), 8000));
  std::vector<std::uint8_t> burst(192, 0x22);
  EXPECT_FALSE(queue.PutAll(burst.data(), 192));
  EXPECT_EQ(queue.Count(), 8000);
  EXPECT_TRUE(queue.PutAll(burst.data(), 191));
  EXPECT_EQ(queue.Count(), 8191);
}

// The watch thread fills while the main thread drains and sometimes clears.
// Outside a Clear nothing may be lost, duplicated or reordered: the producer
// writes a running counter, and the consumer checks that every byte it takes
// continues the sequence it saw last, unless a Clear came in between.
// The main thread's run: looked at across the ring's end without taking,
// then taken in part; a clearing in between makes the taking a no-op, so
// bytes that came after the clearing are never taken unseen.
TEST(ReceiveQueue, PeekedRunIsTakenOnlyIfNothingClearedItMeanwhile) {
  CReceiveQueue queue;
  std::uint8_t b = 0;
  for (int i = 0; i < 8190; ++i) {
    queue.Put(0);
    queue.Get(b);
  }
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(queue.PutAll(bytes, 5));  // runs over the ring's end
  std::array<std::uint8_t, 8> run{};
  varnik::ReceivedRun seen = queue.Peek(run);
  ASSERT_EQ(seen.count, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(run.begin(), run.begin() + 5),
            std::vector<std::uint8_t>(bytes, bytes + 5));
  EXPECT_EQ(queue.Count(), 5) << "looking takes nothing";
  queue.Consume(2, seen.clearing);
  ASSERT_EQ(queue.Get(b), 1);
  EXPECT_EQ(b, 3);

  std::array<std::uint8_t, 2> small{};
  seen = queue.Peek(small);
  EXPECT_EQ(seen.count, 2) << "never more than the room offered";
  queue.Clear();
  queue.Put(9);
  queue.Consume(2, seen.clearing);
  ASSERT_EQ(queue.Get(b), 1);
  EXPECT_EQ(b, 9) << "a byte that came after the clearing was taken";
}

TEST(ReceiveQueue, ConcurrentFillDrainAndClearLoseNothing) {
  CReceiveQueue queue;
  constexpr std::uint32_t kBytes = 2'000'000;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::uint8_t chunk[64];
    std::uint32_t next = 0;
    while (next < kBytes) {
      for (int i = 0; i < 64; ++i)
        chunk[i] = static_cast<std::uint8_t>((next + static_cast<std::uint32_t>(i)) % 251);
      if (queue.PutAll(chunk, 64)) {
        next += 64;
      } else {
        std::this_thread::yield();
      }
    }
    done.store(true);
  });
  std::uint32_t taken = 0;
  int last = -1;
  int clears = 0;
  std::uint8_t b = 0;
  while (!done.load() || queue.Count() > 0) {
    if (queue.Get(b) == 1) {
      if (last >= 0) {
        ASSERT_EQ(b, (last + 1) % 251) << "after " << taken << " bytes";
      }
      last = b;
      ++taken;
      if (taken % 100'003 == 0) {
        queue.Clear();
        ++clears;
        last = -1;
      }
    }
  }
  producer.join();
  EXPECT_GT(taken, 0u);
  EXPECT_GT(clears, 0);
}

}  // namespace

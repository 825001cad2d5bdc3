// The reader's loads against the agent's stores, in one address space so
// that ThreadSanitizer sees both sides (the tsan build runs these).
#include "mapped_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "rurivo/shared.h"

namespace {

std::string AnswerOfRound(int round) {
  return std::to_string(round) + std::string(400 + round % 7, static_cast<char>('a' + round % 26));
}

// Each round the agent stores an answer and then a flag with a release
// store, alternating "1" and "2" so that the reader can tell the rounds
// apart; the reader hands each round back as operation 5 would. A flag read
// without acquire ordering races with the agent's store (and on a weakly
// ordered CPU lets the reader see bytes of an older answer).
TEST(MappedTextOrder, AnAnswerReadAfterTheFlagIsTheOneStoredBeforeIt) {
  constexpr int kRounds = 1000;
  static unsigned char flag[rurivo::kFlagAreaSize];
  static unsigned char answer[rurivo::kAnswerAreaSize];
  std::memset(flag, 0, sizeof flag);
  std::memset(answer, 0, sizeof answer);
  std::atomic<int> taken{0};
  auto digit_of = [](int round) { return 1 + round % 2; };

  std::thread agent([&] {
    for (int round = 1; round <= kRounds; ++round) {
      while (taken.load(std::memory_order_acquire) != round - 1) std::this_thread::yield();
      const std::string text = AnswerOfRound(round);
      std::memcpy(answer, text.c_str(), text.size() + 1);
      std::atomic_ref<unsigned char>(flag[0]).store(static_cast<unsigned char>('0' + digit_of(round)),
                                                    std::memory_order_release);
    }
  });
  int wrong = 0;
  for (int round = 1; round <= kRounds; ++round) {
    while (varnik_pos::FlagValue(flag, sizeof flag) != digit_of(round)) std::this_thread::yield();
    char copy[rurivo::kAnswerAreaSize + 1];
    const std::size_t length = varnik_pos::CopyText(answer, rurivo::kAnswerAreaSize, copy, sizeof copy);
    if (std::string(copy, length) != AnswerOfRound(round)) ++wrong;
    taken.store(round, std::memory_order_release);
  }
  agent.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace

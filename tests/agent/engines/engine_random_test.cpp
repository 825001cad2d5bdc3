// A million random bytes and random requests through the engines: no crash,
// no overrun (the sanitizer build checks that), every state one the engines
// may be in, and afterwards a CR starts a new transaction.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine_driver.h"

namespace {

TEST(EngineRandom, MillionRandomBytesLeaveTheEnginesUsable) {
  std::mt19937 random(20261218);
  constexpr std::size_t kChunk = 4096;
  std::size_t fed = 0;
  int rounds = 0;
  while (fed < 1'000'000) {
    engine_fakes::EngineRig rig;
    for (int part = 0; part < 16 && fed < 1'000'000; ++part) {
      std::vector<std::uint8_t> input(kChunk);
      for (auto& b : input) b = static_cast<std::uint8_t>(random());
      engine_fakes::DriveEngines(rig, input.data(), input.size());
      fed += input.size();
      ASSERT_EQ(engine_fakes::CheckInvariants(rig), "") << "round " << rounds << " part " << part;
    }
    ASSERT_TRUE(engine_fakes::CrStartsATransaction(rig)) << "round " << rounds;
    ++rounds;
  }
}

}  // namespace

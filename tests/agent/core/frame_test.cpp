#include "core/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameCase {
  const char* name;
  Bytes body;
  Bytes framed;
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, AppendsTheLrcOfEverythingAfterStx) {
  const FrameCase& c = GetParam();
  Bytes buffer(c.body.size() + 3);
  buffer[0] = varnik::kStx;
  std::copy(c.body.begin(), c.body.end(), buffer.begin() + 1);
  buffer[c.body.size() + 1] = varnik::kEtx;
  ASSERT_EQ(varnik::AppendLrc(buffer.data(), c.body.size() + 2, buffer.size()), c.framed.size());
  EXPECT_EQ(buffer, c.framed);
  EXPECT_TRUE(varnik::IsGoodFrame(buffer.data(), buffer.size()));
  buffer.back() ^= 0x01;
  EXPECT_FALSE(varnik::IsGoodFrame(buffer.data(), buffer.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, FrameTest,
    ::testing::Values(FrameCase{"card", {0x4D, 0x53, 0x1C}, {0x02, 0x4D, 0x53, 0x1C, 0x03, 0x01}},
                      FrameCase{"sign", {0x53, 0x43, 0x1C}, {0x02, 0x53, 0x43, 0x1C, 0x03, 0x0F}},
                      FrameCase{"abc", {'a', 'b', 'c'}, {0x02, 0x61, 0x62, 0x63, 0x03, 0x63}},
                      FrameCase{"empty", {}, {0x02, 0x03, 0x03}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ComputeLrc, NonPositiveCountIsZero) {
  const std::uint8_t bytes[] = {0xFF};
  EXPECT_EQ(varnik::ComputeLrc(bytes, 0), 0);
  EXPECT_EQ(varnik::ComputeLrc(bytes, -5), 0);
  static_assert(varnik::ComputeLrc(varnik::kProbe, 3) == '*');
}

TEST(AppendLrc, RefusesAFullBuffer) {
  std::uint8_t buffer[3] = {varnik::kStx, 'a', varnik::kEtx};
  EXPECT_EQ(varnik::AppendLrc(buffer, 3, 3), 0u);
  EXPECT_EQ(buffer[2], varnik::kEtx);
}

TEST(IsGoodFrame, TooShortIsBad) {
  const std::uint8_t two[] = {varnik::kStx, 0x00};
  EXPECT_FALSE(varnik::IsGoodFrame(two, 2));
}

}  // namespace

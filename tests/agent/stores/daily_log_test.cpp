// The daily log's lines, and the filter that folds a message repeating at
// line speed into one line a minute with its count.
#include "stores/daily_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using varnik::RepeatFilter;

struct Occurrence {
  std::uint32_t at_ms;
  std::string text;
  std::string tag = "Varnik";
};

struct RepeatCase {
  const char* name;
  std::vector<Occurrence> occurrences;
  std::vector<std::string> lines;  // written, in order ("tag|text" when the tag is not "Varnik")
  std::vector<std::string> flushed = {};
};

std::string Shown(const RepeatFilter::Line& line) {
  return line.tag == "Varnik" ? line.text : line.tag + "|" + line.text;
}

class Repeats : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repeats, WriteOneLineAMinuteWithTheirCount) {
  RepeatFilter filter(varnik::kLogLineBytes);
  std::vector<std::string> written;
  for (const Occurrence& o : GetParam().occurrences) {
    for (const RepeatFilter::Line& line : filter.Take(o.tag, o.text, o.at_ms)) written.push_back(Shown(line));
  }
  EXPECT_EQ(written, GetParam().lines);
  std::vector<std::string> flushed;
  for (const RepeatFilter::Line& line : filter.Flush()) flushed.push_back(Shown(line));
  EXPECT_EQ(flushed, GetParam().flushed);
  EXPECT_TRUE(filter.Flush().empty());
}

constexpr std::uint32_t kMinute = RepeatFilter::kWindowMs;

INSTANTIATE_TEST_SUITE_P(
    Cases, Repeats,
    ::testing::Values(
        RepeatCase{"FirstAtOnce", {{0, "A"}}, {"A"}},
        RepeatCase{"WithinTheMinuteOnlyCounted",
                   {{0, "A"}, {10, "A"}, {kMinute - 1, "A"}},
                   {"A"},
                   {"A (repeated 2 times)"}},
        RepeatCase{"FirstAfterTheMinuteCarriesTheCount",
                   {{0, "A"}, {10, "A"}, {20, "A"}, {kMinute, "A"}},
                   {"A", "A (repeated 3 times)"}},
        RepeatCase{"NextMinuteCountsAfresh",
                   {{0, "A"}, {1, "A"}, {kMinute, "A"}, {kMinute + 1, "A"}, {2 * kMinute, "A"}},
                   {"A", "A (repeated 2 times)", "A (repeated 2 times)"}},
        RepeatCase{
            "AfterAQuietMinutePlainAgain", {{0, "A"}, {kMinute, "A"}, {5 * kMinute, "A"}}, {"A", "A", "A"}},
        RepeatCase{"AnotherMessageWritesACountWhoseMinuteIsOver",
                   {{0, "A"}, {1, "A"}, {kMinute + 10, "B"}},
                   {"A", "A (repeated once)", "B"}},
        RepeatCase{"AnotherMessageWithinTheMinuteLeavesTheCount",
                   {{0, "A"}, {1, "A"}, {30000, "B"}},
                   {"A", "B"},
                   {"A (repeated once)"}},
        RepeatCase{"TwoMessagesCountedApart",
                   {{0, "A"}, {0, "B"}, {1, "A"}, {2, "B"}, {3, "B"}, {kMinute, "A"}, {kMinute, "B"}},
                   {"A", "B", "B (repeated 2 times)", "A (repeated 2 times)", "B"}},
        RepeatCase{"TagsKeepMessagesApart",
                   {{0, "A", "Varnik"}, {1, "A", "Other"}, {2, "A", "Varnik"}},
                   {"A", "Other|A"},
                   {"A (repeated once)"}},
        RepeatCase{"BytesMatchExactly", {{0, "a"}, {1, "A"}, {2, "A "}}, {"a", "A", "A "}},
        // Ticks wrap at 2^32: the age is taken across the wrap.
        RepeatCase{"TicksThatWrap",
                   {{0xFFFFFF00u, "A"}, {0x100u, "A"}, {0xFFFFFF00u + kMinute, "A"}},
                   {"A", "A (repeated 2 times)"}}),
    [](const ::testing::TestParamInfo<RepeatCase>& param) { return std::string(param.param.name); });

// "m_QueueRead FULL!" at line speed, 1,022 times a minute for ten minutes:
// eleven lines, and together they count every occurrence.
TEST(RepeatFilter, FloodMakesOneLineAMinuteAndLosesNoOccurrence) {
  RepeatFilter filter(varnik::kLogLineBytes);
  constexpr int kPerMinute = 1022;
  constexpr int kMinutes = 10;
  std::vector<std::string> lines;
  for (int i = 0; i < kPerMinute * kMinutes; ++i) {
    const auto at = static_cast<std::uint32_t>(static_cast<long long>(i) * kMinute / kPerMinute);
    for (const auto& line : filter.Take("Varnik", "m_QueueRead FULL!", at)) lines.push_back(line.text);
  }
  for (const auto& line : filter.Flush()) lines.push_back(line.text);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMinutes + 1));
  EXPECT_EQ(lines[0], "m_QueueRead FULL!");
  long long counted = 1;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    unsigned n = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "m_QueueRead FULL! (repeated %u times)", &n), 1) << lines[i];
    counted += n;
  }
  EXPECT_EQ(counted, kPerMinute * kMinutes);
}

// A new message beyond the ones followed takes the place of the one written
// longest ago, whose count is written first.
TEST(RepeatFilter, ANewMessageBeyondTheTrackedWritesTheOldestCount) {
  RepeatFilter filter(varnik::kLogLineBytes);
  std::vector<std::string> lines;
  auto take = [&](std::uint32_t at, const std::string& text) {
    for (const auto& line : filter.Take("Varnik", text, at)) lines.push_back(line.text);
  };
  take(0, "M0");
  take(1, "M0");
  for (std::size_t i = 1; i < RepeatFilter::kTrackedMessages; ++i)
    take(static_cast<std::uint32_t>(i + 1), "M" + std::to_string(i));
  ASSERT_EQ(lines.size(), RepeatFilter::kTrackedMessages);
  take(100, "new");
  ASSERT_EQ(lines.size(), RepeatFilter::kTrackedMessages + 2);
  EXPECT_EQ(lines[lines.size() - 2], "M0 (repeated once)");
  EXPECT_EQ(lines.back(), "new");
  // M0 is new again now: written at once.
  take(101, "M0");
  EXPECT_EQ(lines.back(), "M0");
}

// A long message is cut to the line, never inside a double-byte character,
// and its count always fits.
TEST(RepeatFilter, LongMessagesAreCutToLeaveRoomForTheCount) {
  constexpr std::size_t kLimit = 40;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "\xB0\xA1";  // a Hangul syllable in CP949, 60 bytes
  RepeatFilter filter(kLimit);
  const auto first = filter.Take("Varnik", text, 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text, text.substr(0, kLimit));
  (void)filter.Take("Varnik", text, 1);
  const auto counted = filter.Take("Varnik", text, kMinute);
  ASSERT_EQ(counted.size(), 1u);
  const std::string suffix = " (repeated 2 times)";
  ASSERT_LE(counted[0].text.size(), kLimit);
  EXPECT_EQ(counted[0].text.substr(counted[0].text.size() - suffix.size()), suffix);
  const std::string kept = counted[0].text.substr(0, counted[0].text.size() - suffix.size());
  EXPECT_EQ(kept.size() % 2, 0u) << "a double-byte character was split";
  EXPECT_EQ(kept, text.substr(0, kept.size()));
}

// ---- The lines themselves --------------------------------------------------

TEST(DailyLog, LineGoesToTheDaysFileWithItsTime) {
  testing_support::TempDir home;
  testing_support::FakeClock clock;
  std::array<char, varnik::kHomeDirBytes> home_dir{};
  home.path().copy(home_dir.data(), home_dir.size() - 1);
  EXPECT_EQ(varnik::WriteDailyLog(clock, home_dir, "lost"), 0) << "the log folder is never made";
  ASSERT_EQ(::mkdir(home.File("log").c_str(), 0700), 0);
  EXPECT_EQ(varnik::WriteDailyLog(clock, home_dir, "first"), 1);
  EXPECT_EQ(varnik::WriteDailyLog(clock, home_dir, "second"), 1);
  EXPECT_EQ(testing_support::ReadFile(home.File("log/VUR20240305.log")),
            "09:07:03 > first\r\n09:07:03 > second\r\n");
}

}  // namespace

// The headless agent's message boxes: standard error and the daily log, each
// with one line a minute for a message that repeats at line speed.
#include "shell/headless_notifier.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class RecordingLog final : public varnik::ILogWriter {
 public:
  int WriteLog(std::string_view text) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(text);
    return 1;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return lines;
}

class HeadlessBoxes : public ::testing::Test {
 protected:
  HeadlessBoxes() { notifier_.SetLog(&log_); }

  // Shows `text` `count` times, `step_ms` apart on the fake clock; what went
  // to standard error meanwhile.
  std::vector<std::string> Show(const std::string& text, int count, std::uint32_t step_ms) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < count; ++i) {
      notifier_.ShowMessage(text, "Varnik");
      clock_.Advance(step_ms);
    }
    return LinesOf(::testing::internal::GetCapturedStderr());
  }

  testing_support::FakeClock clock_;
  RecordingLog log_;
  varnik::HeadlessNotifier notifier_{clock_};
};

// The noisy line: 1,022 boxes in a minute make one line on each side, and
// the first one after the minute one line with their count.
TEST_F(HeadlessBoxes, MessageAtLineSpeedWritesOneLineAMinute) {
  const auto first_minute = Show("m_QueueRead FULL!", 1022, 58);
  EXPECT_EQ(first_minute, std::vector<std::string>{"[Varnik] m_QueueRead FULL!"});
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"m_QueueRead FULL!"});
  clock_.Advance(1000);  // past the minute
  const auto next = Show("m_QueueRead FULL!", 1, 58);
  EXPECT_EQ(next, std::vector<std::string>{"[Varnik] m_QueueRead FULL! (repeated 1022 times)"});
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{"m_QueueRead FULL!", "m_QueueRead FULL! (repeated 1022 times)"}));
}

TEST_F(HeadlessBoxes, OtherMessagesStillGoOutAtOnce) {
  (void)Show("m_QueueRead FULL!", 5, 10);
  const auto other = Show("Error while creating ThreadWatchComm, COM3", 1, 10);
  EXPECT_EQ(other, std::vector<std::string>{"[Varnik] Error while creating ThreadWatchComm, COM3"});
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{"m_QueueRead FULL!", "Error while creating ThreadWatchComm, COM3"}));
}

// Line breaks of a box become blanks in the log, which holds one line an
// entry; a CP949 text reaches the log as its bytes.
TEST_F(HeadlessBoxes, LogLinesAreOneLineOfTheBoxsBytes) {
  (void)Show("two\r\nlines", 1, 10);
  (void)Show("\xB0\xA1\xB3\xAA", 1, 10);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"two  lines", "\xB0\xA1\xB3\xAA"}));
}

}  // namespace

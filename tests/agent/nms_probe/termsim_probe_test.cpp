// termsim's probe answering, seen from the far end of a real pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "script.h"
#include "term_peer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// `bytes` is compared only when `ok` is true; for a rejected script the test looks at the error
// text instead.
struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
  Bytes bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of dumping
// the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }


class AnswerProbeParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AnswerProbeParseTest, TakesTheAnswerOrNone) {
  const ParseCase& c = GetParam();
  std::vector<termsim::Step> steps;
  std::string error;
  ASSERT_EQ(termsim::ParseScript(c.text, steps, error), c.ok) << error;
  if (c.ok) {
    // Must stop the test on a mismatch, because the next lines index steps[0].
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].command, "answer-probe");
    EXPECT_EQ(steps[0].bytes, c.bytes);
  } else {
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

// Silence has to be asked for with "none", which parses to an empty byte list; a missing argument
// or an empty text is an error.
INSTANTIATE_TEST_SUITE_P(
    Steps, AnswerProbeParseTest,
    ::testing::Values(ParseCase{"Text", "answer-probe \"@12\"", true, {'@', '1', '2'}},
                      ParseCase{"Hex", "answer-probe 58 40", true, {'X', '@'}},
                      ParseCase{"None", "answer-probe none", true, {}},
                      ParseCase{"Missing", "answer-probe", false, {}},
                      ParseCase{"EmptyText", "answer-probe \"\"", false, {}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The agent's side of the line is the pty's slave, driven by the test.
class AnswerProbeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(line_.Create(&error)) << error;
    agent_fd_ = ::open(line_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(agent_fd_, 0);
    // The test stands in for the agent, so it sets the line up as the
    // agent's Open would: raw, every byte passing unchanged.
    termios line{};
    ASSERT_EQ(::tcgetattr(agent_fd_, &line), 0);
    ::cfmakeraw(&line);
    ASSERT_EQ(::tcsetattr(agent_fd_, TCSANOW, &line), 0);
  }
  void TearDown() override {
    if (agent_fd_ >= 0) ::close(agent_fd_);
  }

  // Plays the script on a second thread while this one writes the agent's bytes. `ok` and `error`
  // are shared by reference and may be read only after the join. The write is checked with EXPECT
  // so that control always reaches the join; leaving with a joinable thread would terminate the
  // process.
  bool Run(const std::string& scenario, const Bytes& agent_sends, std::string& error) {
    std::vector<termsim::Step> steps;
    if (!termsim::ParseScript(scenario, steps, error)) return false;
    termsim::TermPeer terminal(line_.master(), nullptr);
    bool ok = false;
    std::thread play([&] { ok = termsim::RunScript(steps, terminal, line_, error); });
    EXPECT_EQ(::write(agent_fd_, agent_sends.data(), agent_sends.size()),
              static_cast<ssize_t>(agent_sends.size()));
    play.join();
    return ok;
  }

  // Call it after Run: the script has then ended, and any reply is already waiting on the slave
  // side. An empty result means nothing arrived.
  Bytes AgentReads() {
    termsim::TermPeer agent(agent_fd_, nullptr);
    return agent.ReadBurst(300, 50);
  }

  termsim::PtyPair line_;
  int agent_fd_ = -1;
};

TEST_F(AnswerProbeRunTest, AnswersTheProbeInOneWrite) {
  std::string error;
  ASSERT_TRUE(Run("answer-probe \"@1234567\"", {'*', '*', '*'}, error)) << error;
  EXPECT_EQ(AgentReads(), (Bytes{'@', '1', '2', '3', '4', '5', '6', '7'}));
}

TEST_F(AnswerProbeRunTest, NoneTakesTheProbeAndStaysSilent) {
  std::string error;
  ASSERT_TRUE(Run("answer-probe none", {'*', '*', '*'}, error)) << error;
  EXPECT_TRUE(AgentReads().empty());
}

// Two bytes match and the third does not, so a partial match must neither pass the step nor
// release the answer.
TEST_F(AnswerProbeRunTest, SomethingElseThanTheProbeFailsTheScript) {
  std::string error;
  EXPECT_FALSE(Run("timeout 500; answer-probe \"@\"", {'*', '*', 'x'}, error));
  EXPECT_NE(error.find("expected the probe"), std::string::npos) << error;
  EXPECT_TRUE(AgentReads().empty()) << "nothing is answered";
}

}  // namespace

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

struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
  Bytes bytes;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class AnswerProbeParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AnswerProbeParseTest, TakesTheAnswerOrNone) {
  const ParseCase& c = GetParam();
  std::vector<termsim::Step> steps;
  std::string error;
  ASSERT_EQ(termsim::ParseScript(c.text, steps, error), c.ok) << error;
  if (c.ok) {
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].command, "answer-probe");
    EXPECT_EQ(steps[0].bytes, c.bytes);
  } else {
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, AnswerProbeParseTest,
                         ::testing::Values(ParseCase{"Text", "answer-probe \"@12\"", true, {'@', '1', '2'}},
                                           ParseCase{"Hex", "answer-probe 58 40", true, {'X', '@'}},
                                           ParseCase{"None", "answer-probe none", true, {}},
                                           ParseCase{"Missing", "answer-probe", false, {}},
                                           ParseCase{"EmptyText", "answer-probe \"\"", false, {}}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ScriptParse, StepsAreSplitAtSemicolonsOutsideQuotesAndCommentsSkipped) {
  // A comment runs to the end of its step, not of its line.
  const std::string scenario =
      "send \"a;b\\\"\"; # a note; sleep 7\r\n"
      "\n"
      "  frame 02 03 ;expect\t06\r\n"
      "# a whole line\n";
  std::vector<termsim::Step> steps;
  std::string error;
  ASSERT_TRUE(termsim::ParseScript(scenario, steps, error)) << error;
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].command, "send");
  EXPECT_EQ(steps[0].bytes, (Bytes{'a', ';', 'b', '"'}));
  EXPECT_EQ(steps[0].source, "send \"a;b\\\"\"");
  EXPECT_EQ(steps[0].line, 1);
  EXPECT_EQ(steps[1].command, "sleep");
  EXPECT_EQ(steps[1].number, 7);
  EXPECT_EQ(steps[1].line, 1);
  EXPECT_EQ(steps[2].command, "frame");
  EXPECT_EQ(steps[2].bytes, (Bytes{0x02, 0x03}));
  EXPECT_EQ(steps[2].source, "frame 02 03");
  EXPECT_EQ(steps[2].line, 3);
  EXPECT_EQ(steps[3].command, "expect");
  EXPECT_EQ(steps[3].bytes, (Bytes{0x06}));
  EXPECT_EQ(steps[3].line, 3);
}

struct RefusalCase {
  const char* name;
  const char* text;
  const char* error;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ScriptRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The message names the line, the fault and the step as written, word for word.
TEST_P(ScriptRefusalTest, NamesTheLineTheFaultAndTheStep) {
  const RefusalCase& c = GetParam();
  std::vector<termsim::Step> steps;
  std::string error;
  EXPECT_FALSE(termsim::ParseScript(c.text, steps, error));
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ScriptRefusalTest,
    ::testing::Values(
        RefusalCase{"UnknownStep", "bogus 1", "line 1: unknown step 'bogus' in 'bogus 1'"},
        RefusalCase{"StepsAreCaseSensitive", "SEND 00", "line 1: unknown step 'SEND' in 'SEND 00'"},
        RefusalCase{"LaterLineTrimmed", "send 00\n  expect-frame x  \r",
                    "line 2: takes no argument in 'expect-frame x'"},
        RefusalCase{"AfterASemicolon", "send 00; sleep soon",
                    "line 1: needs a number of milliseconds in 'sleep soon'"},
        RefusalCase{"AfterATab", "drain\t-1", "line 1: needs a number of milliseconds in 'drain\t-1'"},
        RefusalCase{"MoreThanAnHour", "timeout 3600001",
                    "line 1: needs a number of milliseconds in 'timeout 3600001'"},
        RefusalCase{"UnterminatedText", "send \"ab", "line 1: unterminated text in 'send \"ab'"},
        RefusalCase{"SemicolonInsideQuotes", "send \"a;b", "line 1: unterminated text in 'send \"a;b'"},
        RefusalCase{"EscapedQuoteKeepsTheTextOpen", "send \"a\\\"; expect 00",
                    "line 1: unterminated text in 'send \"a\\\"; expect 00'"},
        RefusalCase{"BackslashEndsTheText", "send \"ab\\\"",
                    "line 1: a backslash ends the text in 'send \"ab\\\"'"},
        RefusalCase{"ShortHexEscape", "send \"\\x4\"", "line 1: \\x needs two hex digits in 'send \"\\x4\"'"},
        RefusalCase{"UnknownEscape", "send \"\\q\"", "line 1: unknown escape \\q in 'send \"\\q\"'"},
        RefusalCase{"OctalAboveAByte", "send \"\\400\"",
                    "line 1: octal escape above \\377 in 'send \"\\400\"'"},
        RefusalCase{"OddHex", "send 123", "line 1: odd number of hex digits in 'send 123'"},
        RefusalCase{"HalfAByte", "send 0 2", "line 1: odd number of hex digits in a byte in 'send 0 2'"},
        RefusalCase{"NotHex", "send 0g", "line 1: not a hex digit: g in 'send 0g'"},
        RefusalCase{"NothingToSend", "send \"\"", "line 1: nothing to send in 'send \"\"'"},
        RefusalCase{"NothingToExpect", "expect", "line 1: no bytes given in 'expect'"},
        RefusalCase{"ProbeAnswerMissing", "answer-probe",
                    "line 1: needs the answer's bytes or 'none' in 'answer-probe'"},
        RefusalCase{"AwaitWithoutAFile", "await", "line 1: needs a file to wait for in 'await'"}),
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

TEST_F(AnswerProbeRunTest, SomethingElseThanTheProbeFailsTheScript) {
  std::string error;
  EXPECT_FALSE(Run("timeout 500; answer-probe \"@\"", {'*', '*', 'x'}, error));
  EXPECT_NE(error.find("expected the probe"), std::string::npos) << error;
  EXPECT_TRUE(AgentReads().empty()) << "nothing is answered";
}

// The go-ahead: the terminal says nothing before the file is there, and
// gives up (saying nothing) when it does not come within the time limit.
TEST_F(AnswerProbeRunTest, AwaitHoldsTheTerminalUntilItsGoAhead) {
  char folder[] = "/tmp/termsim-await-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string go = std::string(folder) + "/go";
  std::string error;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(AgentReads().empty()) << "spoke before the go-ahead";
    ::close(::open(go.c_str(), O_CREAT | O_WRONLY, 0600));
  });
  EXPECT_TRUE(Run("timeout 5000; answer-probe none; await " + go + "; send 0D", {'*', '*', '*'}, error))
      << error;
  later.join();
  EXPECT_EQ(AgentReads(), (Bytes{0x0D}));
  ::unlink(go.c_str());

  EXPECT_FALSE(Run("timeout 200; answer-probe none; await " + go + "; send 0D", {'*', '*', '*'}, error));
  EXPECT_NE(error.find("no go-ahead within 200 ms"), std::string::npos) << error;
  EXPECT_TRUE(AgentReads().empty());
  ::rmdir(folder);
}

}  // namespace

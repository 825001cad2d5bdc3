// Several POS programs at one agent, and requests that end early: the real
// agent on a pseudo-terminal with the simulated terminal, and the real POS
// command line started many times at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class PosTurns : public AgentSystem {
 protected:
  Process& Start(const std::string& script) {
    const std::string line = dir_.File("ttyCOM3");
    WriteRegistry({{3, line}});
    WriteSettings(3);
    Process& terminal = StartTerminal(line, "answer-probe \"@\"\ntimeout 20000\n" + script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    return terminal;
  }
  std::vector<std::string> PosArgv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {Program("pos/varnik-pos/varnik-pos")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

std::string CardRequestBody(int number) {
  char body[32];
  std::snprintf(body, sizeof body, "B0010%010d", number);
  return body;
}

// Eight programs that know nothing of each other send card requests at the
// same moment, round after round; the terminal answers each request with its
// own body. Every program must get the answer to its own request.
TEST_F(PosTurns, EightProgramsAtOnceEachGetTheAnswerToTheirOwnRequest) {
  constexpr int kPrograms = 8;
  constexpr int kRounds = 25;
  Process& terminal = Start("echo " + std::to_string(kPrograms * kRounds) + "\n");
  int lost = 0;
  int stale = 0;
  int duplicated = 0;
  std::set<std::string> answered;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Process>> programs;
    for (int p = 0; p < kPrograms; ++p) {
      programs.push_back(std::make_unique<Process>());
      const std::string body = CardRequestBody(round * kPrograms + p);
      ASSERT_TRUE(programs.back()->Start(
          PosArgv({"--format", "plain", "--wait", "20", "\\x02" + body + "\\x03"}), Env(), logs_, "pos"));
    }
    for (int p = 0; p < kPrograms; ++p) {
      const std::string body = CardRequestBody(round * kPrograms + p);
      const auto status = programs[p]->Wait(60s);
      const std::string out = programs[p]->Stdout();
      if (!status || *status != 0 || out.size() != body.size() + 1) {
        ++lost;
        ADD_FAILURE() << body << ": " << out << programs[p]->Stderr();
        continue;
      }
      const std::string got = out.substr(0, body.size());
      if (!answered.insert(got).second) {
        ++duplicated;
      } else if (got != body) {
        ++stale;
      }
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(duplicated, 0);
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stderr();
}

// The program gives up after a second; the terminal would answer four
// seconds later. The request is cancelled before varnik-pos returns, so the
// terminal drops it, and the next request gets its own answer.
TEST_F(PosTurns, ARequestGivenUpIsCancelledAndItsLateAnswerIsNobodys) {
  Process& terminal = Start(
      "expect-frame\nsend 06\nanswer-unless-cancelled 5000 \"FIRST\"\n"
      "expect-frame\nsend 06\nframe \"SECOND\"\nexpect 06\n");
  const RunResult first = Pos({"--format", "plain", "--wait", "1", "\\x02B0010AAAAAAAAAA\\x03"});
  EXPECT_EQ(first.status, 4) << first.out << first.err;
  EXPECT_NE(first.err.find("cancelled"), std::string::npos) << first.err;
  const RunResult second = Pos({"--format", "plain", "--wait", "20", "\\x02B0010BBBBBBBBBB\\x03"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "SECOND\n");
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stderr();
  EXPECT_NE(terminal.Stdout().find("cancelled"), std::string::npos) << terminal.Stdout();
}

struct RefusalCase {
  const char* name;
  std::string terminal;
  std::string request;
  std::string card_status_before;  // left by an earlier request ("" none)
  int status;                      // varnik-pos's exit status
  std::string out;
};

class PosRefusal : public PosTurns, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal leaves the flag as it was; the status keys say "2" at once, and
// varnik-pos sees them long before its 20 s are out.
TEST_P(PosRefusal, EndsTheWaitWithItsOwnExitStatus) {
  const RefusalCase& c = GetParam();
  if (!c.card_status_before.empty()) {
    testing_support::WriteFile(Install("Reqstatus.ini"),
                               "[LUMOCHK]\r\nCardStatus=" + c.card_status_before + "\r\n");
  }
  Process& terminal = Start(c.terminal);
  const auto start = std::chrono::steady_clock::now();
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", c.request});
  EXPECT_EQ(pos.status, c.status) << pos.out << pos.err;
  EXPECT_EQ(pos.out, c.out) << pos.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "the whole wait was waited out";
  terminal.Wait(20s);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, PosRefusal,
    ::testing::Values(RefusalCase{"CardRequestRefusedWithNak", "expect-frame\nsend 15\nexpect-silence 300\n",
                                  "\\x02B0010ABCDEFGHIJ\\x03", "", 10, ""},
                      RefusalCase{"GeneralRequestEndedWithEotAfterItsAck",
                                  "expect-frame\nsend 06\nsend 04\nexpect-silence 300\n", "\\x02I0001A\\x03",
                                  "", 10, ""},
                      RefusalCase{"LineLostWhileTheCardRequestWaits", "expect-frame\nsend 06\nhangup\n",
                                  "\\x02B0010ABCDEFGHIJ\\x03", "", 10, ""},
                      // An earlier request's "2" is no refusal of this one.
                      RefusalCase{"AnEarlierRefusalIsNotThisRequests",
                                  "expect-frame\nsend 06\nframe \"1234\"\nexpect 06\n",
                                  "\\x02B0010ABCDEFGHIJ\\x03", "2", 0, "1234\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace integration

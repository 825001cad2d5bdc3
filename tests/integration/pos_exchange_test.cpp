// The POS exchange end to end: the real agent on a pseudo-terminal with the
// simulated terminal, and the real POS command line. The scenarios the
// Windows agent runs too are in tests/scenarios.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "agent_fixture.h"
#include "platform/shared_area.h"
#include "rurivo/shared.h"
#include "terminal_scenarios.h"
#include "test_support.h"

namespace integration {
namespace {

using testing_support::Occurrences;
using testing_support::WaitUntil;

using namespace std::chrono_literals;

class PosExchange : public AgentSystem {
 protected:
  // The agent on COM3 with the terminal `script`. The terminal answers the
  // agent's probe first, so start-up finds it at once.
  Process& Start(const std::string& script) {
    const std::string line = dir_.File("ttyCOM3");
    WriteRegistry({{3, line}});
    WriteSettings(3);
    Process& terminal = StartTerminal(line, "answer-probe \"@\"\n" + script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    return terminal;
  }
  std::string Flag() {
    ScopedNamespace ns(ns_);
    platform::SharedAreaView view;
    if (view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) != platform::ViewStatus::kOk) return "(none)";
    return std::string(1, static_cast<char>(view.data()[0]));
  }
  // The answer area's text, up to its first NUL.
  std::string Answer() {
    ScopedNamespace ns(ns_);
    platform::SharedAreaView view;
    if (view.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize) != platform::ViewStatus::kOk) {
      return "(none)";
    }
    const char* text = reinterpret_cast<const char*>(view.data());
    return std::string(text, ::strnlen(text, rurivo::kAnswerAreaSize));
  }
  struct ScopedNamespace {
    explicit ScopedNamespace(const std::string& ns) : env("RURIVO_D1_NAMESPACE", ns.c_str()) {}
    testing_support::ScopedEnv env;
  };
};

const char kCardRequest[] = "\\x02B0010ABCDEFGHIJ\\x03";

class PosScenario : public PosExchange, public ::testing::WithParamInterface<scenarios::PosCase> {};

TEST_P(PosScenario, Exchange) {
  const scenarios::PosCase& scenario = GetParam();
  for (const scenarios::FileBytes& file : scenario.given)
    testing_support::WriteFile(Install(file.name), file.bytes);
  Process& terminal = Start(scenario.terminal);
  for (const scenarios::PosCall& call : scenario.pos) {
    const RunResult pos = Pos(call.args);
    EXPECT_EQ(pos.status, call.status) << pos.out << pos.err;
    if (call.out) {
      EXPECT_EQ(pos.out, *call.out) << pos.err;
    }
  }
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
  if (!scenario.terminal_saw.empty()) {
    EXPECT_NE(terminal.Stdout().find(scenario.terminal_saw), std::string::npos) << terminal.Stdout();
  }
  if (!scenario.status.empty()) {
    EXPECT_EQ(testing_support::ReadFile(Install("Reqstatus.ini")), scenarios::StatusFile(scenario.status));
  }
  for (const scenarios::FileBytes& file : scenario.files) {
    EXPECT_EQ(testing_support::ReadFile(Install(file.name)), file.bytes) << file.name;
  }
  for (const std::string& name : scenario.absent)
    EXPECT_FALSE(std::filesystem::exists(Install(name))) << name;
  if (scenario.flag != '\0') {
    EXPECT_EQ(Flag(), std::string(1, scenario.flag));
  }
  if (scenario.answer) {
    EXPECT_EQ(Answer(), *scenario.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, PosScenario, ::testing::ValuesIn(scenarios::PosCases()),
                         scenarios::CaseName<::testing::TestParamInfo<scenarios::PosCase>>);

// A raw client of the window, so the agent itself meets a request that no
// well-behaved library would send.
std::int64_t SendRawCopyData(const std::string& socket_path, std::size_t count) {
  // A sequenced-packet socket keeps message boundaries, so one send is one request and one recv is
  // one answer.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field leaves the last zero of the cleared structure as the
  // terminator.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // -100 marks a failure on this side and cannot be mistaken for the -1 the test expects from
    // the agent.
    return -100;
  }
  // The message number is at offset 0, the byte count at 32 and the data from 36. Two data bytes
  // are set below, so count must be at least 2.
  std::vector<std::uint8_t> packet(36 + count, 0);
  const std::uint32_t message = rurivo::kWmCopyData;
  const std::uint32_t cb = static_cast<std::uint32_t>(count);
  std::memcpy(packet.data(), &message, 4);
  std::memcpy(packet.data() + 32, &cb, 4);
  packet[36] = 0x02;
  packet[37] = 'M';
  ::send(fd, packet.data(), packet.size(), 0);
  std::int64_t result = -100;
  (void)!::recv(fd, &result, sizeof result, 0);
  ::close(fd);
  return result;
}

// The -1 shows the refusal, the terminal's silence that nothing was passed on, and the flag that
// the area was left at "0".
TEST_F(PosExchange, OversizedRequestIsRefusedAndReachesNothing) {
  Process& terminal = Start("expect-silence 800\n");
  EXPECT_EQ(SendRawCopyData(runtime_ + "/Varnik", 3999), -1);
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  EXPECT_EQ(Flag(), "0");
}

TEST_F(PosExchange, SecondAgentEndsWithTheAreasMessageAndTheFirstServesOn) {
  Process& terminal = Start("expect-frame\nsend 06\nframe \"OK\"\nexpect 06\n");
  Process second;
  // The same environment means the same namespace and runtime folder, which is what makes the two
  // agents collide. This child is not in processes_, so its own destructor cleans it up.
  ASSERT_TRUE(second.Start({Program("agent/varnik"), "--headless"}, Env(), logs_, "second"));
  const auto status = second.Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, EEXIST);
  EXPECT_NE(second.Stderr().find("bIsFileOpen"), std::string::npos) << second.Stderr();
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", kCardRequest});
  EXPECT_EQ(pos.out, "OK\n");
  EXPECT_EQ(terminal.Wait(10s), 0);
}

TEST_F(PosExchange, TerminationReleasesTheAreasAndTheWindow) {
  Start("expect-silence 100\n");
  // Status 0 also shows that the agent ended by itself on SIGTERM, since a forced kill would give
  // 137.
  ASSERT_EQ(agent_->Stop(10s), 0) << agent_->Stderr();
  EXPECT_EQ(Flag(), "(none)");
  EXPECT_FALSE(std::filesystem::exists(runtime_ + "/Varnik"));
  EXPECT_EQ(Pos({"--sp", "5"}).status, 2) << "the agent is no longer found";
}

std::string DailyLogs(const std::string& folder) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    text += testing_support::ReadFile(entry.path().string());
  }
  return text;
}

// The cable is pulled while a card request waits: the request ends as a
// cancel ends it, the loss is logged once, and when the terminal is back on
// the same name the agent opens it again by itself.
TEST_F(PosExchange, LostLineEndsThePendingRequestAndAReplugWorksWithoutARestart) {
  const std::string line = dir_.File("ttyCOM3");
  Process& first = Start("expect-frame\nhangup\n");
  EXPECT_EQ(Pos({"--wait", "0", kCardRequest}).status, 0);
  EXPECT_EQ(first.Wait(10s), 0) << first.Stderr();
  // "AppStatus" is the last of the three keys written.
  ASSERT_TRUE(WaitUntil([&] { return StatusKey("AppStatus") == "2"; }, 10s))
      << "the pending request never ended";
  EXPECT_EQ(StatusKey("CardStatus"), "2");
  EXPECT_EQ(StatusKey("SignStatus"), "2");
  EXPECT_TRUE(WaitUntil([&] { return Occurrences(DailyLogs(Install("log")), "line is gone") == 1; }, 10s))
      << DailyLogs(Install("log"));

  Process& second = StartTerminal(line, "expect-frame\nsend 06\nframe \"5678\"\nexpect 06\n");
  ASSERT_TRUE(
      WaitUntil([&] { return DailyLogs(Install("log")).find("line is back") != std::string::npos; }, 10s))
      << DailyLogs(Install("log"));
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", kCardRequest});
  EXPECT_EQ(pos.status, 0) << pos.out << pos.err;
  EXPECT_EQ(pos.out, "5678\n");
  EXPECT_EQ(second.Wait(10s), 0) << second.Stderr();
  // The second terminal's end is a loss of its own, logged once too.
  EXPECT_TRUE(WaitUntil([&] { return Occurrences(DailyLogs(Install("log")), "line is gone") == 2; }, 10s));
  EXPECT_TRUE(agent_->running());
}

// A result frame full of STX bytes restarts and pauses again and again; the
// main thread never sleeps for it, so a cancel sent meanwhile is handled
// before the frame is complete and the answer never reaches the areas.
TEST_F(PosExchange, StxNoiseInAResultFrameNeverHoldsUpACancel) {
  std::string noisy = "send 06 02";
  for (int i = 0; i < 100; ++i) noisy += " 02";
  noisy += " 31 32 03 00\n";  // "12", ETX, and the LRC of "12" ETX
  Process& terminal = Start("expect-frame\n" + noisy + "expect 04\n");
  EXPECT_EQ(Pos({"--wait", "0", kCardRequest}).status, 0);
  ASSERT_TRUE(WaitUntil([&] { return Flag() == "2"; }, 10s));
  const RunResult cancel = Pos({"--sp", "4"});
  EXPECT_EQ(cancel.status, 0) << cancel.err;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stderr();
  EXPECT_EQ(StatusKey("CardStatus"), "2");
  EXPECT_EQ(Flag(), "2") << "the answer was handed over before the cancel";
  EXPECT_FALSE(std::filesystem::exists(Install("CardData.txt")));
}

// A terminal that missed the ACK of its answer sends the answer again. The
// copy is acknowledged again and changes nothing: the flag and "AppStatus"
// keep their "1" for a POS program that has not looked yet, and a request
// sent before the terminal takes it gets its own answer, not the copy.
TEST_F(PosExchange, AnswerSentTwiceIsOneAnswer) {
  Process& terminal = Start(
      "expect-frame\nsend 06\nframe \"1234\"\n"
      "drain 100\n"  // the terminal misses the ACK
      "frame \"1234\"\nexpect 06\nexpect-silence 300\n"
      "timeout 20000\nexpect-frame\n"
      "frame \"1234\"\nexpect 06\n"  // and that ACK too, while the next request waits
      "send 06\nframe \"5678\"\nexpect 06\n");
  EXPECT_EQ(Pos({"--wait", "0", kCardRequest}).status, 0);
  ASSERT_TRUE(terminal.WaitForOutput("term silent for 300 ms", 10s))
      << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(Flag(), "1");
  EXPECT_EQ(StatusKey("AppStatus"), "1");
  EXPECT_EQ(Answer(), "1234");

  const RunResult next = Pos({"--format", "plain", "--wait", "20", kCardRequest});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(next.out, "5678\n");
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(testing_support::ReadFile(Install("CardData.txt")), "5678");
}

// The agent's main thread stalls (here it is stopped; a VAN exchange can
// hold it as long) and the POS program gives up on its request and tells
// its caller so. The request it gave up must never reach the terminal
// afterwards, where it would be a second charge beside the caller's retry:
// the terminal's first bytes after the stall are the retry's.
TEST_F(PosExchange, RequestGivenUpDuringAStallNeverReachesTheTerminal) {
  const std::string retry =
      "\x02"
      "B0010KLMNOPQRST"
      "\x03";
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i < retry.size(); ++i) lrc ^= static_cast<std::uint8_t>(retry[i]);
  std::string framed;
  for (char c : retry + static_cast<char>(lrc)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
    framed += hex;
  }
  Process& terminal =
      Start("timeout 30000\nexpect " + framed + "\nsend 06\nframe \"OK\"\nexpect 06\nexpect-silence 500\n");
  ASSERT_EQ(::kill(agent_->pid(), SIGSTOP), 0);
  const RunResult given_up = Pos({"--reply-timeout", "1000", "--wait", "0", kCardRequest}, 20s);
  ::kill(agent_->pid(), SIGCONT);
  EXPECT_NE(given_up.status, 0) << "the stopped agent cannot have answered: " << given_up.out;

  const RunResult retried = Pos({"--format", "plain", "--wait", "20", "\\x02B0010KLMNOPQRST\\x03"});
  EXPECT_EQ(retried.status, 0) << retried.out << retried.err;
  EXPECT_EQ(retried.out, "OK\n");
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
}

}  // namespace
}  // namespace integration

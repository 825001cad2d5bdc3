// The POS exchange end to end: the real agent on a pseudo-terminal with the
// simulated terminal, and the real POS command line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "agent_fixture.h"
#include "platform/shared_area.h"
#include "rurivo/shared.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

// Runs one terminal script against one agent per test. The terminal's exit status 0 is the proof
// that it saw the bytes its script expects, in that order.
class PosExchange : public AgentSystem {
 protected:
  // The agent on COM3 with the terminal `script`. The terminal answers the
  // agent's probe first, so start-up finds it at once.
  Process& Start(const std::string& script) {
    const std::string line = dir_.File("ttyCOM3");
    WriteRegistry({{3, line}});
    WriteSettings(3);
    // The terminal has to be there before the agent, which probes its ports while starting. The
    // probe's answer is put in front, so a test's script begins with the first request.
    Process& terminal = StartTerminal(line, "answer-probe \"@\"\n" + script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    return terminal;
  }
  // The first byte of the flag area as a one-character string, or "(none)" if the area cannot be
  // opened, which is how a test sees that the agent has released it.
  std::string Flag() {
    ScopedNamespace ns(ns_);
    platform::SharedAreaView view;
    if (view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) != platform::ViewStatus::kOk) return "(none)";
    return std::string(1, static_cast<char>(view.data()[0]));
  }
  // The child programs get the namespace through Env(), but Flag() opens the area from the test
  // process itself, which needs the same variable while it does so.
  struct ScopedNamespace {
    explicit ScopedNamespace(const std::string& ns) : env("RURIVO_D1_NAMESPACE", ns.c_str()) {}
    testing_support::ScopedEnv env;
  };
};

// The doubled backslashes put the escape text on the command line, not the control bytes
// themselves.
const char kCardRequest[] = "\\x02B0010ABCDEFGHIJ\\x03";
const char kSignRequest[] = "\\x02XS0001\\x03";

// The terminal acknowledges the request with 06, sends its result and waits for the agent's own
// 06. The same "1234" must then turn up on the POS side and in the file.
TEST_F(PosExchange, CardRequestComesBackThroughAreasKeysAndFile) {
  Process& terminal = Start("expect-frame\nsend 06\nframe \"1234\"\nexpect 06\n");
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", kCardRequest});
  EXPECT_EQ(pos.status, 0) << pos.out << pos.err;
  EXPECT_EQ(pos.out, "1234\n");
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(testing_support::ReadFile(Install("CardData.txt")), "1234");
  EXPECT_EQ(StatusKey("CardStatus"), "1");
  EXPECT_EQ(StatusKey("AppStatus"), "1");
  EXPECT_EQ(Flag(), "0") << "varnik-pos acknowledged the answer";
}

// The 1C byte inside the result must reach the file unchanged.
TEST_F(PosExchange, SignatureRequestWritesSignData) {
  Process& terminal = Start("expect-frame\nsend 06\nframe \"SIGN\\x1c77\"\nexpect 06\n");
  const RunResult pos = Pos({"--format", "hex", "--wait", "20", kSignRequest});
  EXPECT_EQ(pos.status, 0) << pos.out << pos.err;
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  // The literal is split because a hex escape takes in all the hex digits that follow, so "\x1c77"
  // would be read as one character.
  EXPECT_EQ(testing_support::ReadFile(Install("SignData.txt")), "SIGN\x1c" "77");
  EXPECT_EQ(StatusKey("SignStatus"), "1");
}

// The terminal answers 04 in place of 06. No result follows, so the POS program runs out its two
// seconds and ends with 4.
TEST_F(PosExchange, RefusalSetsTheKindsStatusKey) {
  Process& terminal = Start("expect-frame\nsend 04\n");
  const RunResult pos = Pos({"--wait", "2", kSignRequest});
  EXPECT_EQ(pos.status, 4) << "no answer comes: " << pos.out << pos.err;
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  EXPECT_EQ(StatusKey("SignStatus"), "2");
  EXPECT_EQ(StatusKey("AppStatus"), "0");
}

// The silence check covers 06 and any other answer to the bad frame. The missing file is
// meaningful because the install folder is new for this test.
TEST_F(PosExchange, WrongLrcDropsTheResultWithoutAck) {
  Process& terminal = Start("expect-frame\nsend 06\nbadframe \"1234\"\nexpect-silence 700\n");
  const RunResult pos = Pos({"--wait", "2", kCardRequest});
  EXPECT_EQ(pos.status, 4);
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  EXPECT_EQ(Flag(), "2");
  EXPECT_FALSE(std::filesystem::exists(Install("CardData.txt")));
}

// The first call does not wait for an answer, so the cancel arrives while the terminal still holds
// the request unanswered. The signature key becomes 2 as well, although a card was asked for.
TEST_F(PosExchange, CancelSendsEotAndMarksEveryKey) {
  Process& terminal = Start("expect-frame\nexpect 04\n");
  EXPECT_EQ(Pos({"--wait", "0", kCardRequest}).status, 0);
  const RunResult cancel = Pos({"--sp", "4"});
  EXPECT_EQ(cancel.status, 0) << cancel.err;
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  EXPECT_EQ(StatusKey("CardStatus"), "2");
  EXPECT_EQ(StatusKey("SignStatus"), "2");
  EXPECT_EQ(StatusKey("AppStatus"), "2");
}

TEST_F(PosExchange, PrintJobSendsThePrintFileAsItIs) {
  testing_support::WriteFile(Install("printdata.txt"), "PRINT\x1cME");
  // The file holds 8 bytes (PRINT, 1C, ME) and the job asks for 10, so two zero bytes make up the
  // rest. No STX or ETX is put around them.
  Process& terminal = Start("expect \"PRINT\\x1cME\\x00\\x00\"\nsend 06\n");
  const RunResult print = Pos({"--sp", "2", "--wparam", "10"});
  EXPECT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
}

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

}  // namespace
}  // namespace integration

// The agent as the terminal's network gateway, end to end: the simulated
// terminal dials through the real agent to the simulated VAN server, which
// decrypts with OpenSSL's own SEED.
#include <gtest/gtest.h>

#include <cstdio>

#include "agent_fixture.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class VanGateway : public AgentSystem {
 protected:
  void SetUp() override {
    AgentSystem::SetUp();
    MakeCertificates();
  }

  // The destination the terminal names: 127.0.0.1 and the port, as
  // "127000000001" and five digits.
  static std::string Destination(char mode, int port) {
    char text[32];
    std::snprintf(text, sizeof text, "%c127000000001%05d\\n", mode, port);
    return text;
  }

  // The terminal on COM3, the agent with the VAN server configured at
  // `van_port`; the terminal's script starts after the probe.
  Process& StartSystem(int van_port, const std::string& terminal_script) {
    const std::string line = dir_.File("ttyCOM3");
    WriteRegistry({{3, line}});
    WriteSettings(3, "127.0.0.1", van_port);
    Process& terminal =
        StartTerminal(line, "answer-probe \"@\"\nsleep 300\ntimeout 25000\n" + terminal_script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    return terminal;
  }

  void ExpectBothDone(Process& terminal, Process* van, std::chrono::seconds limit = 30s) {
    EXPECT_EQ(terminal.Wait(limit), 0) << terminal.Stdout() << terminal.Stderr();
    EXPECT_EQ(van->Wait(limit), 0) << van->Stdout() << van->Stderr();
  }
};

const char kPrompt[] = "expect \"DESTINATION:\"\n";

TEST_F(VanGateway, ModeSOverTlsWithSeed) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept TLS\n"
      "greet \"G\" \"0123456789ABCDEF\"\n"
      "expect \"\\x02ABx\\x03yz\"\n"
      "reply \"\\x02REPLY\\x03\"\n"
      "expect-text-end ACK\n"
      "send \"BYE\"\n"
      "expect-close\n",
      &van);
  Process& terminal = StartSystem(0, std::string("send 0D\n") + kPrompt + "send \"" + Destination('S', port) +
                                         "\"\nexpect \"G\"\nsend 02 41 42 78 03 79 7A\n"
                                         "expect \"\\x02REPLY\\x03\"\nsend 06\nexpect \"BYE\"\n");
  ExpectBothDone(terminal, van);
}

TEST_F(VanGateway, ModeEWithItsLengthPrefixAndReceipt) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept E\n"
      "greet \"1\" \"KKKKKKKKKKKKKKKK\"\n"
      "expect \"\\x020010abcdefg\\x03xy\"\n"
      "reply \"\\x02OK\\x03\"\n"
      "expect-text-end ACK\n"
      "send \"END\"\n"
      "expect-close\n",
      &van);
  // The first message is counted: its digits give the ETX's place.
  Process& terminal = StartSystem(0, std::string("send 0D\n") + kPrompt + "send \"" + Destination('E', port) +
                                         "\"\nexpect \"1\"\nsend \"\\x020010abcdefg\\x03xy\"\n"
                                         "expect 06\nexpect \"\\x02OK\\x03\"\nsend 06\nexpect \"END\"\n");
  ExpectBothDone(terminal, van);
}

TEST_F(VanGateway, ModeNInTheClearUntilTheServerEndsWithDle) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept N\n"
      "greet \"HELLO\"\n"
      "expect \"\\x02NX\\x03ab\"\n"
      "reply \"\\x02R1\\x03\"\n"
      "expect \"\\x02NY\\x03cd\"\n"
      "send DLE \"xy\"\n"
      "expect-close\n",
      &van);
  Process& terminal =
      StartSystem(0, std::string("send 0D\n") + kPrompt + "send \"" + Destination('N', port) +
                         "\"\nexpect \"HELLO\"\nsend \"\\x02NX\\x03ab\"\n"
                         "expect \"\\x02R1\\x03\"\nsend \"\\x02NY\\x03cd\"\nexpect 10 78 79\n");
  ExpectBothDone(terminal, van);
}

TEST_F(VanGateway, ConfiguredServerWithThreeNaksAndTheFourthEnding) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept TLS\n"
      "greet \"Q\" \"0123456789abcdef\"\n"
      "expect \"\\x02MSG\\x03..\"\n"
      "reply \"\\x02R\\x03\"\n"
      "expect-text-end NAK\nreply \"\\x02R\\x03\"\n"
      "expect-text-end NAK\nreply \"\\x02R\\x03\"\n"
      "expect-text-end NAK\nreply \"\\x02R\\x03\"\n"
      "expect-close\n",
      &van);
  // Any mode byte other than E, N, S and P dials the configured server.
  Process& terminal = StartSystem(port, std::string("send 0D\n") + kPrompt +
                                            "send \"0\"\nexpect \"Q\"\nsend \"\\x02MSG\\x03..\"\n"
                                            "expect \"\\x02R\\x03\"\n"
                                            "send 15\nexpect \"\\x02R\\x03\"\n"
                                            "send 15\nexpect \"\\x02R\\x03\"\n"
                                            "send 15\nexpect \"\\x02R\\x03\"\n"
                                            "send 15\nexpect-silence 500\n");
  ExpectBothDone(terminal, van);
}

// A server that sends garbage, one that closes in the middle of its reply:
// the agent gives up those transactions and serves the next one, and the
// POS side, as before.
TEST_F(VanGateway, BadServersLeaveTheAgentServing) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept TLS\ngreet \"G\" \"0123456789ABCDEF\"\nexpect\nsend rand:37\nexpect-close\n"
      "accept TLS\ngreet \"G\" \"0123456789ABCDEF\"\nexpect\nreply-partial 5 \"\\x02LONG REPLY "
      "TEXT\\x03\"\nabort\n"
      "accept TLS\ngreet \"G\" \"0123456789ABCDEF\"\nexpect\nreply \"\\x02FINE\\x03\"\n"
      "expect-text-end ACK\nsend \"OK\"\nexpect-close\n",
      &van);
  const std::string dial = std::string("send 0D\n") + kPrompt + "send \"" + Destination('S', port) +
                           "\"\nexpect \"G\"\nsend \"\\x02M\\x03..\"\n";
  Process& terminal = StartSystem(0, dial + "expect-silence 500\n" + dial + "expect-silence 500\n" + dial +
                                         "expect \"\\x02FINE\\x03\"\nsend 06\nexpect \"OK\"\n"
                                         "expect-frame\nsend 06\nframe \"POS OK\"\nexpect 06\n");
  ASSERT_TRUE(terminal.WaitForOutput("term <- 4F 4B", 30s)) << terminal.Stdout();
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", "\\x02B0010ABCDEFGHIJ\\x03"});
  EXPECT_EQ(pos.out, "POS OK\n") << pos.err;
  ExpectBothDone(terminal, van);
}

TEST_F(VanGateway, ServerThatNeverAnswersIsGivenUpAfterTwentySeconds) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept TLS\ngreet \"G\" \"0123456789ABCDEF\"\nexpect\nstall 24\n"
      "accept TLS\ngreet \"H\" \"0123456789ABCDEF\"\nexpect\nreply \"\\x02R\\x03\"\n"
      "expect-text-end ACK\nsend \"OK\"\nexpect-close\n",
      &van);
  const std::string dial = std::string("send 0D\n") + kPrompt + "send \"" + Destination('S', port) + "\"\n";
  Process& terminal = StartSystem(
      0, dial + "expect \"G\"\nsend \"\\x02M\\x03..\"\nexpect-silence 19000\nsleep 3000\n" + dial +
             "expect \"H\"\nsend \"\\x02M\\x03..\"\nexpect \"\\x02R\\x03\"\nsend 06\nexpect \"OK\"\n");
  ExpectBothDone(terminal, van, 60s);
}

TEST_F(VanGateway, ServerOfAnotherCaIsRefusedBeforeAnythingIsSent) {
  Process* van = nullptr;
  const int port =
      StartVan("accept TLS cert=" + Install("other-server.pem") + " key=" + Install("other-server.key") +
                   " handshake=fail\n"
                   "accept TLS cert=" +
                   Install("noip-server.pem") + " key=" + Install("noip-server.key") + " handshake=fail\n",
               &van);
  const std::string dial = std::string("send 0D\n") + kPrompt + "send \"" + Destination('S', port) + "\"\n";
  Process& terminal =
      StartSystem(0, dial + "expect-silence 1000\n" + dial + "expect-silence 1000\n" + "send 0D\n" + kPrompt);
  ExpectBothDone(terminal, van);
  EXPECT_EQ(van->Stdout().find("message"), std::string::npos) << "nothing reached the server";
  EXPECT_TRUE(agent_->running());
}

TEST_F(VanGateway, MissingClientCertificateEndsTheAgentWithItsMessage) {
  std::remove(Install("server2.pem").c_str());
  Process* van = nullptr;
  const int port = StartVan("accept TLS handshake=fail\n", &van);
  Process& terminal = StartSystem(0, std::string("send 0D\n") + kPrompt + "send \"" + Destination('S', port) +
                                         "\"\nexpect-silence 500\n");
  const auto status = agent_->Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_NE(agent_->Stderr().find("Unable to read certificate file."), std::string::npos) << agent_->Stderr();
  terminal.Wait(10s);
  van->Stop();
}

}  // namespace
}  // namespace integration

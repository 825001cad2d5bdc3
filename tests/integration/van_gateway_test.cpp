// The agent as the terminal's network gateway, end to end: the simulated
// terminal dials through the real agent to the simulated VAN server, which
// decrypts with OpenSSL's own SEED. The scenarios the Windows agent runs
// too are in tests/scenarios.
#include <gtest/gtest.h>

#include <cstdio>

#include "agent_fixture.h"
#include "terminal_scenarios.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class VanGateway : public AgentSystem {
 protected:
  void SetUp() override {
    // The base class creates the install folder that the certificates go into, so it runs first.
    // The certificates must exist before StartVan names them.
    AgentSystem::SetUp();
    MakeCertificates();
  }

  // The destination the terminal names: 127.0.0.1 and the port, as
  // "127000000001" and five digits.
  static std::string Destination(char mode, int port) {
    char text[32];
    // Mode S and port 4567 give S12700000000104567: three digits for each part of the address,
    // then the port padded to five. The doubled backslash leaves the line end as an escape for the
    // terminal's script to read.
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

  // The limit applies to each wait in turn, so the two together can take twice as long. The output
  // of the failing side is printed with the failure.
  void ExpectBothDone(Process& terminal, Process* van, std::chrono::seconds limit = 30s) {
    EXPECT_EQ(terminal.Wait(limit), 0) << terminal.Stdout() << terminal.Stderr();
    EXPECT_EQ(van->Wait(limit), 0) << van->Stdout() << van->Stderr();
  }
};

// The agent sends this prompt after the terminal's CR, so the scripts put "send 0D" in front of
// it.
const char kPrompt[] = "expect \"DESTINATION:\"\n";

class VanScenario : public VanGateway, public ::testing::WithParamInterface<scenarios::VanCase> {};

TEST_P(VanScenario, Relay) {
  const scenarios::VanCase& scenario = GetParam();
  Process* van = nullptr;
  const int port = StartVan(scenarios::VanScript(scenario, install_), &van);
  ASSERT_GT(port, 0);
  Process& terminal =
      StartSystem(scenario.configured_server ? port : 0, scenarios::TerminalScript(scenario, port));
  ExpectBothDone(terminal, van);
  if (!scenario.van_never_shows.empty()) {
    EXPECT_EQ(van->Stdout().find(scenario.van_never_shows), std::string::npos)
        << "nothing reached the server";
  }
  EXPECT_TRUE(agent_->running()) << "the agent serves on";
}

INSTANTIATE_TEST_SUITE_P(Shared, VanScenario, ::testing::ValuesIn(scenarios::VanCases()),
                         scenarios::CaseName<::testing::TestParamInfo<scenarios::VanCase>>);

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

TEST_F(VanGateway, MissingClientCertificateEndsTheAgentWithItsMessage) {
  // SetUp has just made this file, so it is removed here, before the agent starts.
  std::remove(Install("server2.pem").c_str());
  Process* van = nullptr;
  const int port = StartVan("accept TLS handshake=fail\n", &van);
  // The agent still starts without the file and ends after the terminal has dialled.
  Process& terminal = StartSystem(0, std::string("send 0D\n") + kPrompt + "send \"" + Destination('S', port) +
                                         "\"\nexpect-silence 500\n");
  const auto status = agent_->Wait(20s);
  ASSERT_TRUE(status.has_value());
  // The status is 0 even here, so the text on standard error is what tells this end from an
  // ordinary one.
  EXPECT_EQ(*status, 0);
  EXPECT_NE(agent_->Stderr().find("Unable to read certificate file."), std::string::npos) << agent_->Stderr();
  // The agent disappears in the middle of both scripts, so the simulators' exit statuses are not
  // checked. The server is stopped rather than waited for.
  terminal.Wait(10s);
  van->Stop();
}

}  // namespace
}  // namespace integration

// The agent finding its terminal by itself and reporting to the NMS server,
// end to end: real pseudo-terminals mapped as COM ports, the real agent, and
// nmslisten as the NMS server. The scenarios the Windows agent runs too are
// in tests/scenarios.
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent_fixture.h"
#include "terminal_scenarios.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class ProbeAndReport : public AgentSystem {
 protected:
  int StartListener(int count, Process** listener) {
    auto p = std::make_unique<Process>();
    EXPECT_TRUE(
        p->Start({Program("tools/nmslisten/nmslisten"), "--count", std::to_string(count), "--timeout", "60"},
                 Env(), logs_, "nmslisten"));
    int port = 0;
    if (p->WaitForOutput("nmslisten: port ", 10s)) {
      const std::string out = p->Stdout();
      port = std::atoi(out.c_str() + out.find("nmslisten: port ") + 16);
    }
    *listener = p.get();
    processes_.push_back(std::move(p));
    return port;
  }
};

class ProbeScenario : public ProbeAndReport, public ::testing::WithParamInterface<scenarios::ProbeCase> {};

TEST_P(ProbeScenario, Probe) {
  const scenarios::ProbeCase& scenario = GetParam();
  Process* listener = nullptr;
  const int nms_port = StartListener(scenario.Reports(), &listener);
  ASSERT_GT(nms_port, 0);
  std::map<int, std::string> ports;
  std::vector<Process*> ending;
  for (const scenarios::ProbeTerminal& t : scenario.terminals) {
    ports[t.com] = dir_.File("ttyCOM" + std::to_string(t.com));
    Process& terminal = StartTerminal(ports[t.com], t.script);
    if (t.ends) ending.push_back(&terminal);
  }
  WriteRegistry(ports);
  WriteSettings(scenario.configured_port, "127.0.0.1", 0, "127.0.0.1", nms_port);

  const auto started = std::chrono::steady_clock::now();
  StartAgent();
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(scenario.silent_seconds)) << "each silent port is given 2 seconds";

  EXPECT_EQ(testing_support::ReadFile(Install("lumocfg.ini")).substr(0, 2), scenario.saved_port)
      << "the port that answered is saved";
  ASSERT_TRUE(listener->WaitForOutput("report 1:", 10s));
  for (const std::string& text : scenario.report_shows) {
    EXPECT_NE(listener->Stdout().find(text), std::string::npos) << listener->Stdout();
  }
  EXPECT_EQ(agent_->Stderr().find("COM"), std::string::npos) << "no message box: " << agent_->Stderr();

  if (scenario.port_init) {
    EXPECT_EQ(Pos({"--reply-timeout", "60000", "--command", "1000"}, 60s).status, 0);
  }
  EXPECT_EQ(listener->Wait(30s), 0) << listener->Stdout();
  for (Process* terminal : ending) EXPECT_EQ(terminal->Wait(30s), 0) << terminal->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Shared, ProbeScenario, ::testing::ValuesIn(scenarios::ProbeCases()),
                         scenarios::CaseName<::testing::TestParamInfo<scenarios::ProbeCase>>);

TEST_F(ProbeAndReport, NoTerminalAnywhereOpensTheConfiguredPortAfterTheWarning) {
  Process* listener = nullptr;
  const int nms_port = StartListener(1, &listener);
  const std::string line = dir_.File("ttyCOM2");
  StartTerminal(line, "answer-probe none\nexpect-frame\nsend 06\nframe \"AFTER\"\nexpect 06\n");
  WriteRegistry({{2, line}});
  WriteSettings(2, "127.0.0.1", 0, "127.0.0.1", nms_port);
  StartAgent();
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  // The warning (shown on standard error without a display) names the check.
  EXPECT_NE(agent_->Stderr().find("\xEB\x8B\xA8\xEB\xA7\x90\xEA\xB8\xB0"), std::string::npos)
      << agent_->Stderr();
  EXPECT_EQ(listener->Wait(20s), 0);
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", "\\x02B0010ABCDEFGHIJ\\x03"});
  EXPECT_EQ(pos.out, "AFTER\n") << "the configured port serves requests";
}

}  // namespace
}  // namespace integration

// The Windows agent finds its terminal by itself on COM1 to COM9 and reports
// to the NMS server (nmslisten on Linux) over Winsock UDP. The scenarios
// the Linux agent runs too are in tests/scenarios.
#include <cstdlib>

#include "terminal_scenarios.h"
#include "wine_system.h"

namespace wine_tests {
namespace {

template <typename Base>
class WithListener : public Base {
 protected:
  int StartListener(int count, Process** listener) {
    Process& p = this->StartLinux(
        {this->LinuxTool("tools/nmslisten/nmslisten"), "--count", std::to_string(count), "--timeout", "60"},
        "nmslisten");
    int port = 0;
    if (p.WaitForOutput("nmslisten: port ", 10s)) {
      const std::string out = p.Stdout();
      port = std::atoi(out.c_str() + out.find("nmslisten: port ") + 16);
    }
    *listener = &p;
    return port;
  }
};

class ProbeAndReport : public WithListener<WineSystem> {};
class ProbeScenario : public WithListener<WineScenario<scenarios::ProbeCase>> {};

TEST_P(ProbeScenario, Probe) {
  const scenarios::ProbeCase& scenario = Scenario();
  Process* listener = nullptr;
  const int nms_port = StartListener(scenario.Reports(), &listener);
  ASSERT_GT(nms_port, 0);
  std::vector<Process*> ending;
  for (const scenarios::ProbeTerminal& t : scenario.terminals) {
    Process& terminal = StartTerminal(t.com, t.script);
    if (t.ends) ending.push_back(&terminal);
  }
  WriteSettings(scenario.configured_port, 0, nms_port, "CAT0000001");

  const auto started = std::chrono::steady_clock::now();
  StartAgent(60s);
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  // The window comes before the probe; the first report leaves as the probe
  // ends, once the port that answered is saved in the settings record.
  ASSERT_TRUE(listener->WaitForOutput("report 1:", 60s)) << listener->Stdout() << listener->Stderr();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(scenario.silent_seconds))
      << "each silent port is given 2 seconds";
  EXPECT_EQ(ReadFile(Install("lumocfg.ini")).substr(0, 2), scenario.saved_port);
  for (const std::string& text : scenario.report_shows) {
    EXPECT_NE(listener->Stdout().find(text), std::string::npos) << listener->Stdout();
  }
  // No message box: the terminal was found.
  EXPECT_EQ(agent_->Stderr().find("COM"), std::string::npos) << agent_->Stderr();

  if (scenario.port_init) {
    EXPECT_EQ(Pos({"--reply-timeout", "60000", "--command", "1000"}, 60s).status, 0);
  }
  EXPECT_EQ(listener->Wait(30s), 0) << listener->Stdout() << listener->Stderr();
  for (Process* terminal : ending) EXPECT_EQ(terminal->Wait(30s), 0) << terminal->Stderr();
}

std::vector<scenarios::ProbeCase> CasesUnderWine() {
  std::vector<scenarios::ProbeCase> cases;
  for (const scenarios::ProbeCase& c : scenarios::ProbeCases()) {
    if (c.under_wine) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, ProbeScenario,
                         ::testing::Combine(::testing::Values("win32", "win64"),
                                            ::testing::ValuesIn(CasesUnderWine())),
                         ScenarioName<scenarios::ProbeCase>);

TEST_P(ProbeAndReport, NoTerminalAnywhereWarnsAndReportsTheOpenablePorts) {
  // COM2 opens but is silent; the configured COM7 is not there.
  Process& silent = StartTerminal(2, "timeout 60000\nanswer-probe none\nsleep 30000\n");
  WriteSettings(7, 0, 9);
  StartAgent(60s);
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  // The window comes before the probe: the report is the probe's last word.
  EXPECT_TRUE(agent_->WaitForError("[ COM7 ]", 60s)) << agent_->Stderr();
  const std::string boxes = agent_->Stderr();
  // The port report names the configured port and lists the one that opens.
  EXPECT_NE(boxes.find("[ COM7 ]"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("COM2 \n"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("COM1 \n"), std::string::npos) << boxes;
  silent.Kill();
}

INSTANTIATE_TEST_SUITE_P(Windows, ProbeAndReport, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

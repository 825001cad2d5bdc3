// The Windows agent as the terminal's gateway: the terminal dials through
// Varnik.exe to the Linux vansim, over TLS (OpenSSL built for Windows,
// verifying the server) and over plain Winsock TCP, with SEED. The
// scenarios are those of the Linux agent (tests/scenarios).
#include <cstdlib>
#include <filesystem>

#include "terminal_scenarios.h"
#include "wine_system.h"

namespace wine_tests {
namespace {

class VanScenario : public WineScenario<scenarios::VanCase> {
 protected:
  void SetUp() override {
    WineFixture::SetUp();
    if (HasFatalFailure()) return;
    const RunResult made = RunLinux(
        {"/bin/bash", Environment("RURIVO_SOURCE_DIR") + "/tools/vansim/make-test-certs", Install()});
    ASSERT_EQ(made.status, 0) << made.err;
    // vansim's script splits its words at blanks, and the install folder is
    // under "Program Files": the script names it through a link.
    std::error_code error;
    std::filesystem::create_directory_symlink(Install(), work_ + "/install", error);
    ASSERT_FALSE(error) << error.message();
  }

  RunResult RunLinux(const std::vector<std::string>& argv) {
    Process p;
    RunResult result;
    if (!p.Start(argv, Env(), logs_, "linux")) return result;
    result.status = p.Wait(60s).value_or(-1);
    result.out = p.Stdout();
    result.err = p.Stderr();
    return result;
  }

  int StartVan(const std::string& script, Process** van) {
    const std::string file = work_ + "/vansim-script.txt";
    WriteFile(file, script);
    Process& p = StartLinux(
        {LinuxTool("tools/vansim/vansim"), "--port", "0", "--timeout", "100", "--cert", Install("server.pem"),
         "--key", Install("server.key"), "--ca", Install("ca.pem"), "--script", file},
        "vansim");
    int port = 0;
    if (p.WaitForOutput("vansim: port ", 10s)) {
      const std::string out = p.Stdout();
      port = std::atoi(out.c_str() + out.find("vansim: port ") + 13);
    }
    *van = &p;
    return port;
  }

  Process& StartSystem(int van_port, const std::string& terminal_script) {
    WriteSettings(3, van_port);
    // The agent takes up to four bytes as the probe's answer and drops the
    // rest of the answer with its probe's end, so the terminal dials only
    // once the agent serves: its go-ahead is a file the test makes then.
    const std::string go_ahead = work_ + "/agent-serves";
    Process& terminal = StartTerminal(
        3, "timeout 60000\nanswer-probe \"@\"\nawait " + go_ahead + "\ntimeout 25000\n" + terminal_script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    EXPECT_TRUE(AwaitAgentServing()) << agent_->Stderr();
    WriteFile(go_ahead, "");
    return terminal;
  }
};

TEST_P(VanScenario, Relay) {
  const scenarios::VanCase& scenario = Scenario();
  Process* van = nullptr;
  const int port = StartVan(scenarios::VanScript(scenario, work_ + "/install"), &van);
  ASSERT_GT(port, 0) << van->Stderr();
  Process& terminal =
      StartSystem(scenario.configured_server ? port : 0, scenarios::TerminalScript(scenario, port));
  EXPECT_EQ(terminal.Wait(40s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(van->Wait(40s), 0) << van->Stdout() << van->Stderr();
  if (!scenario.van_never_shows.empty()) {
    EXPECT_EQ(van->Stdout().find(scenario.van_never_shows), std::string::npos)
        << "nothing reached the server";
  }
  EXPECT_TRUE(agent_->running()) << "the agent serves on";
}

std::vector<scenarios::VanCase> CasesUnderWine() {
  std::vector<scenarios::VanCase> cases;
  for (const scenarios::VanCase& c : scenarios::VanCases()) {
    if (c.under_wine) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, VanScenario,
                         ::testing::Combine(::testing::Values("win32", "win64"),
                                            ::testing::ValuesIn(CasesUnderWine())),
                         ScenarioName<scenarios::VanCase>);

}  // namespace
}  // namespace wine_tests

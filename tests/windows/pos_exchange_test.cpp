// The POS exchange with the Windows agent: the simulated terminal on COM3,
// Varnik.exe headless, and the POS side as varnik-pos.exe and as a program
// of the raw Win32 calls (FindWindowA, SendMessageTimeoutA). The scenarios
// the Linux agent runs too are in tests/scenarios.
#include <thread>

#include "terminal_scenarios.h"
#include "wine_system.h"

namespace wine_tests {
namespace {

template <typename Base>
class AgentOnCom3 : public Base {
 protected:
  Process& Start(const std::string& script) {
    this->WriteSettings(3);
    Process& terminal = this->StartTerminal(3, "answer-probe \"@\"\ntimeout 20000\n" + script);
    this->StartAgent();
    EXPECT_TRUE(this->agent_->running()) << this->agent_->Stderr();
    // The agent's window is there before its probe; the requests come once
    // the probe is over and the port is open.
    EXPECT_TRUE(terminal.WaitForOutput("term -> 40", 20s)) << terminal.Stdout();
    EXPECT_TRUE(this->AwaitAgentServing()) << this->agent_->Stderr();
    return terminal;
  }
};

class PosExchange : public AgentOnCom3<WineSystem> {};

class PosScenario : public AgentOnCom3<WineScenario<scenarios::PosCase>> {
 protected:
  struct Areas {
    std::string flag;
    std::string answer;
  };
  // The flag area's digit and the answer area's text, as another program
  // reads them.
  Areas ReadAreas() {
    const RunResult read = Wine(Helper("area_reader.exe"), {"read"});
    const std::string& out = read.out;
    const std::size_t answer_at = out.find(" answer=");
    EXPECT_TRUE(out.starts_with("flag=") && answer_at != std::string::npos && out.ends_with("\n"))
        << out << read.err;
    if (!out.starts_with("flag=") || answer_at == std::string::npos || !out.ends_with("\n")) return {};
    return {out.substr(5, answer_at - 5), out.substr(answer_at + 8, out.size() - answer_at - 9)};
  }
};

TEST_P(PosScenario, Exchange) {
  const scenarios::PosCase& scenario = Scenario();
  for (const scenarios::FileBytes& file : scenario.given) WriteFile(Install(file.name), file.bytes);
  Process& terminal = Start(scenario.terminal);
  for (const scenarios::PosCall& call : scenario.pos) {
    const RunResult pos = Pos(call.args);
    EXPECT_EQ(pos.status, call.status) << pos.out << pos.err;
    if (call.out) {
      EXPECT_EQ(pos.out, *call.out) << pos.err;
    }
  }
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  if (!scenario.terminal_saw.empty()) {
    EXPECT_NE(terminal.Stdout().find(scenario.terminal_saw), std::string::npos) << terminal.Stdout();
  }
  // The status file on the CP949 path, written by WritePrivateProfileStringA.
  if (!scenario.status.empty()) {
    EXPECT_EQ(ReadFile(Install("Reqstatus.ini")), scenarios::StatusFile(scenario.status));
  }
  for (const scenarios::FileBytes& file : scenario.files) {
    EXPECT_EQ(ReadFile(Install(file.name)), file.bytes) << file.name;
  }
  for (const std::string& name : scenario.absent) EXPECT_FALSE(Exists(Install(name))) << name;
  if (scenario.flag != '\0' || scenario.answer) {
    const Areas areas = ReadAreas();
    if (scenario.flag != '\0') {
      EXPECT_EQ(areas.flag, std::string(1, scenario.flag));
    }
    if (scenario.answer) {
      EXPECT_EQ(areas.answer, *scenario.answer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, PosScenario,
                         ::testing::Combine(::testing::Values("win32", "win64"),
                                            ::testing::ValuesIn(scenarios::PosCases())),
                         ScenarioName<scenarios::PosCase>);

TEST_P(PosExchange, RawWin32ClientFindsTheHiddenWindowAndItsMessagesReachTheTerminal) {
  // The terminal stays on the line after its ACK, as one at the counter
  // does: a pseudo-terminal whose far end closes at once can take the ACK
  // with it before the agent has read it.
  Process& terminal = Start("expect 04\nexpect 02 4D 53 1C 03 01\nsend 06\nexpect-silence 2000\n");
  const RunResult found = Wine(Helper("pos_client.exe"), {"find"});
  EXPECT_EQ(found.out, "found class=RurivoD1ProgramWindow visible=0\n") << found.err;
  // The cancel frame of a browser control ('F'): one EOT, nothing else.
  const RunResult cancel = Wine(Helper("pos_client.exe"), {"copydata", "02 46 30 30 30 30 03"});
  EXPECT_EQ(cancel.out, "result=0\n") << cancel.err;
  // WM_SP_MSG 0 with 6 bytes: the card frame "MS".
  const RunResult card = Wine(Helper("pos_client.exe"), {"send", "0x0464", "6", "0"});
  EXPECT_EQ(card.out, "result=0\n") << card.err;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  // The terminal's ACK raises the flag to "2": the terminal may have ended
  // before the agent has handled its last byte, so the flag is waited for.
  RunResult areas = Wine(Helper("area_reader.exe"), {"read"});
  for (const auto end = std::chrono::steady_clock::now() + 10s;
       areas.out != "flag=2 answer=\n" && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    areas = Wine(Helper("area_reader.exe"), {"read"});
  }
  EXPECT_EQ(areas.out, "flag=2 answer=\n") << areas.err;
}

TEST_P(PosExchange, OversizedCopyDataIsRefusedAndReachesNothing) {
  Process& terminal = Start("expect-silence 1500\n");
  std::string hex = "02";
  for (int i = 0; i < 3998; ++i) hex += "41";
  hex += "03";
  const RunResult refused = Wine(Helper("pos_client.exe"), {"copydata", hex});
  EXPECT_EQ(refused.out, "result=-1\n") << refused.err;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Windows, PosExchange, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

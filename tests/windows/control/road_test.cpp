// The whole road under Wine: a page's JScript beside the control in a
// container that gives it a window and a message loop, ReqVan through
// Varnik.exe to the simulated terminal on COM3, the terminal's answer back
// through the agent's areas, OnRecvData fired into the script, ReqLastData;
// and the control created by its ProgID under cscript, which gives it no
// window.
#include "control_wine.h"

namespace wine_tests {
namespace {

// escape() of the no-history answer: 166 spaces, the no-history word
// (U+AC70 U+B798 U+B0B4 U+C5ED U+C5C6 U+C74C), 47 spaces.
std::string EscapedNoHistory() {
  std::string out;
  for (int i = 0; i < 166; ++i) out += "%20";
  out += "%uAC70%uB798%uB0B4%uC5ED%uC5C6%uC74C";
  for (int i = 0; i < 47; ++i) out += "%20";
  return out;
}

class Road : public ControlWine {
 protected:
  Process& Start(const std::string& script) {
    WriteSettings(3);
    Process& terminal = StartTerminal(3, "answer-probe \"@\"; timeout 20000; " + script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    // The page asks once the agent's probe is over and its port is open.
    EXPECT_TRUE(AwaitAgentServing()) << agent_->Stderr();
    InstallAndRegister();
    return terminal;
  }
  RunResult Page(const std::string& request, int wait_ms) {
    return Container(
        {"script", SourceFile("tests/windows/control/scripts/page.js"), request, std::to_string(wait_ms)},
        90s);
  }
  RunResult Cscript(const std::string& request) {
    return Builtin("cscript", {"//nologo", SourceFile("tests/windows/control/scripts/create.js"), request},
                   60s);
  }
};

TEST_P(Road, PageScriptRequestReachesTheTerminalAndTheAnswerComesBackAsOnRecvData) {
  Process& terminal = Start("expect-frame; send 06; frame \"1234\"; expect 06");
  const RunResult page = Page("B0010ABCDEFGHIJ", 20000);
  EXPECT_EQ(page.status, 0) << page.out << page.err;
  EXPECT_EQ(page.out,
            "embedded 0x00000000\n"
            "control window created\n"
            "ReqVan 1\n"
            "OnRecvData 1234\n"
            "events 1\n"
            "ReqLastData 1234\n"
            "script ran 0x00000000 events 1\n"
            "window after close gone activations 1 deactivations 1\n");
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  // The frame the control built, with the LRC the agent added.
  EXPECT_NE(terminal.Stdout().find("02 42 30 30 31 30 41 42 43 44 45 46 47 48 49 4A 03 4B"),
            std::string::npos)
      << terminal.Stdout();
  // The control acknowledged the answer (WM_SP_MSG 5): the flag is "0"
  // again, the answer stays.
  const RunResult areas = Wine(Helper("area_reader.exe"), {"read"});
  EXPECT_EQ(areas.out, "flag=0 answer=1234\n") << areas.err;
}

TEST_P(Road, ImageDataRequestIsFramedAndAnsweredThroughTheSameRoad) {
  // ESC S 0 0, four unused characters, then 776 bytes of hexadecimal text.
  std::string request = "I\x1BS00";
  request += "XXXX";
  for (int i = 0; i < 776; ++i) request += "A5";
  ASSERT_EQ(request.size(), 1561u);
  std::string frame = "02 49 30 37 38 34 1B 53 30 31 30 37 37 36";
  for (int i = 0; i < 776; ++i) frame += " A5";
  frame += " 03";
  Process& terminal = Start("expect-frame; send 06; frame \"I0002OK\"; expect 06");
  const RunResult page = Page(request, 20000);
  EXPECT_NE(page.out.find("ReqVan 1\nOnRecvData I0002OK\nevents 1\n"), std::string::npos)
      << page.out << page.err;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_NE(terminal.Stdout().find(frame), std::string::npos) << terminal.Stdout();
}

// Two controls on one page: the answer goes to the one that asked, once;
// the other gets no event and no last answer. The request holds U+00E9,
// which CP949 cannot hold: one '?', its length field counting it once.
TEST_P(Road, TwoControlsOnAPageOnlyTheOneThatAskedGetsTheAnswer) {
  Process& terminal = Start("expect-frame; send 06; frame \"I0002OK\"; expect 06");
  const RunResult page = Container(
      {"script2", SourceFile("tests/windows/control/scripts/two_controls.js"), "I%E9A", "20000"}, 90s);
  EXPECT_EQ(page.status, 0) << page.out << page.err;
  EXPECT_EQ(page.out,
            "embedded 0x00000000\n"
            "ReqVan 1\n"
            "Tarvox1 OnRecvData I0002OK\n"
            "events 1 0\n"
            "Tarvox2 ReqLastData " +
                EscapedNoHistory() +
                "\n"
                "Tarvox1 ReqLastData I0002OK\n"
                "script ran 0x00000000 events 1 0\n");
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_NE(terminal.Stdout().find("02 49 30 30 30 32 3F 41 03"), std::string::npos) << terminal.Stdout();
}

TEST_P(Road, WithoutTheAgentReqVanSaysSoAndNothingArrives) {
  InstallAndRegister();
  const RunResult page = Page("F", 1000);
  EXPECT_EQ(page.status, 0) << page.out << page.err;
  EXPECT_NE(page.out.find("ReqVan 0\nevents 0\nReqLastData " + EscapedNoHistory() + "\n"), std::string::npos)
      << page.out;
}

TEST_P(Road, CscriptCreatesTheControlByItsProgIdAndCallsItsMethods) {
  // The cancel frame: the agent answers it with one EOT to the terminal.
  Process& terminal = Start("expect 04");
  const RunResult run = Cscript("F");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "created\nReqVan 1\nReqVan lower-case -1\nReqLastData " + EscapedNoHistory() +
                         "\nNoSuchMethod refused 800a01b6\n");
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  // The control set "AppStatus" before it handed the frame over.
  EXPECT_NE(ReadFile(Install("Reqstatus.ini")).find("AppStatus=0"), std::string::npos);

  // The agent gone, an answer file in place: a new control whose request
  // reached no agent has asked nothing, and is not given the file.
  StopAgent(*agent_);
  WriteFile(Install("log/lumo_app.txt"), "I0005HELLO");
  const RunResult later = Cscript("I123");
  EXPECT_EQ(later.out, "created\nReqVan 0\nReqVan lower-case -1\nReqLastData " + EscapedNoHistory() +
                           "\nNoSuchMethod refused 800a01b6\n")
      << later.err;
}

INSTANTIATE_TEST_SUITE_P(Windows, Road, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

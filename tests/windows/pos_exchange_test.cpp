// The POS exchange with the Windows agent: the simulated terminal on COM3,
// Varnik.exe headless, and the POS side as varnik-pos.exe and as a program
// of the raw Win32 calls (FindWindowA, SendMessageTimeoutA).
#include "wine_system.h"

namespace wine_tests {
namespace {

class PosExchange : public WineSystem {
 protected:
  Process& Start(const std::string& script) {
    WriteSettings(3);
    Process& terminal = StartTerminal(3, "answer-probe \"@\"; timeout 20000; " + script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    // The agent's window is there before it opens its port: a request sent
    // that early reaches a closed port (its messages come before the port's
    // opening, which it posts to itself). The probe's answer says it is open.
    EXPECT_TRUE(terminal.WaitForOutput("term -> 40", 20s)) << terminal.Stdout();
    return terminal;
  }
};

TEST_P(PosExchange, CardRequestComesBackThroughAreasStatusFileAndResultFile) {
  Process& terminal = Start("expect-frame; send 06; frame \"1234\"; expect 06");
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", "\\x02B0010ABCDEFGHIJ\\x03"});
  EXPECT_EQ(pos.status, 0) << pos.out << pos.err;
  EXPECT_NE(pos.out.find("1234"), std::string::npos) << pos.out;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  // The request with its LRC went out whole.
  EXPECT_NE(terminal.Stdout().find("02 42 30 30 31 30 41 42 43 44 45 46 47 48 49 4A 03 4B"),
            std::string::npos)
      << terminal.Stdout();
  // The status file on the CP949 path, written by WritePrivateProfileStringA.
  EXPECT_EQ(ReadFile(Install("Reqstatus.ini")), "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\n");
  EXPECT_EQ(ReadFile(Install("CardData.txt")), "1234");
  // varnik-pos acknowledged the answer (WM_SP_MSG 5): the flag is "0" again,
  // the answer stays.
  const RunResult areas = Wine(Helper("area_reader.exe"), {"read"});
  EXPECT_EQ(areas.out, "flag=0 answer=1234\n") << areas.err;
}

TEST_P(PosExchange, RawWin32ClientFindsTheHiddenWindowAndItsMessagesReachTheTerminal) {
  Process& terminal = Start("expect 04; expect 02 4D 53 1C 03 01; send 06");
  const RunResult found = Wine(Helper("pos_client.exe"), {"find"});
  EXPECT_EQ(found.out, "found class=RurivoD1ProgramWindow visible=0\n") << found.err;
  // The cancel frame of a browser control ('F'): one EOT, nothing else.
  const RunResult cancel = Wine(Helper("pos_client.exe"), {"copydata", "02 46 30 30 30 30 03"});
  EXPECT_EQ(cancel.out, "result=0\n") << cancel.err;
  // WM_SP_MSG 0 with 6 bytes: the card frame "MS".
  const RunResult card = Wine(Helper("pos_client.exe"), {"send", "0x0464", "6", "0"});
  EXPECT_EQ(card.out, "result=0\n") << card.err;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  // The terminal's ACK raised the flag to "2".
  const RunResult areas = Wine(Helper("area_reader.exe"), {"read"});
  EXPECT_EQ(areas.out, "flag=2 answer=\n") << areas.err;
}

TEST_P(PosExchange, OversizedCopyDataIsRefusedAndReachesNothing) {
  Process& terminal = Start("expect-silence 1500");
  std::string hex = "02";
  for (int i = 0; i < 3998; ++i) hex += "41";
  hex += "03";
  const RunResult refused = Wine(Helper("pos_client.exe"), {"copydata", hex});
  EXPECT_EQ(refused.out, "result=-1\n") << refused.err;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
}

TEST_P(PosExchange, RefusalByTheTerminalMarksTheSignatureKey) {
  Process& terminal = Start("expect-frame; send 04");
  const RunResult pos = Pos({"--wait", "2", "\\x02XS0001\\x03"});
  EXPECT_NE(pos.status, 0);
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(ReadFile(Install("Reqstatus.ini")), "[LUMOCHK]\r\nAppStatus=0\r\nSignStatus=2\r\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, PosExchange, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

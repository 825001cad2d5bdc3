// The Windows agent finds its terminal by itself on COM1 to COM9 and reports
// to the NMS server (nmslisten on Linux) over Winsock UDP.
#include <cstdlib>

#include "wine_system.h"

namespace wine_tests {
namespace {

class ProbeAndReport : public WineSystem {
 protected:
  int StartListener(Process** listener) {
    Process& p =
        StartLinux({LinuxTool("tools/nmslisten/nmslisten"), "--count", "1", "--timeout", "60"}, "nmslisten");
    int port = 0;
    if (p.WaitForOutput("nmslisten: port ", 10s)) {
      const std::string out = p.Stdout();
      port = std::atoi(out.c_str() + out.find("nmslisten: port ") + 16);
    }
    *listener = &p;
    return port;
  }
};

TEST_P(ProbeAndReport, TerminalOnCom3BehindASilentCom1IsFoundSavedAndReported) {
  Process* listener = nullptr;
  const int nms_port = StartListener(&listener);
  ASSERT_GT(nms_port, 0);
  // COM1 opens and never answers; COM2 is not there; the terminal is on COM3.
  Process& silent = StartTerminal(1, "timeout 60000; answer-probe none");
  Process& terminal = StartTerminal(3, "timeout 60000; answer-probe \"@OK\"");
  WriteSettings(7, 0, nms_port, "CAT0000001");

  const auto started = std::chrono::steady_clock::now();
  StartAgent(60s);
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << "the silent port is given 2 seconds";
  EXPECT_EQ(silent.Wait(10s), 0) << silent.Stderr();
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  // The port that answered is saved in the settings record.
  EXPECT_EQ(ReadFile(Install("lumocfg.ini")).substr(0, 2), "03");
  // The first report left at once: 83 bytes with the CAT-ID and the tag.
  ASSERT_EQ(listener->Wait(20s), 0) << listener->Stdout() << listener->Stderr();
  EXPECT_NE(listener->Stdout().find("report 1: 83 bytes from 127.0.0.1"), std::string::npos)
      << listener->Stdout();
  EXPECT_NE(listener->Stdout().find("CAT0000001"), std::string::npos) << listener->Stdout();
  EXPECT_NE(listener->Stdout().find("LPC32_S_061031"), std::string::npos);
  // No message box: the terminal was found.
  EXPECT_EQ(agent_->Stderr().find("COM"), std::string::npos) << agent_->Stderr();
}

TEST_P(ProbeAndReport, NoTerminalAnywhereWarnsAndReportsTheOpenablePorts) {
  // COM2 opens but is silent; the configured COM7 is not there.
  Process& silent = StartTerminal(2, "timeout 60000; answer-probe none; sleep 30000");
  WriteSettings(7, 0, 9);
  StartAgent(60s);
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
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

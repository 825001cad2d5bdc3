// The agent's named shared memory seen from other processes: opened while
// the agent lives, refused once it has ended, and a reader that still holds
// the areas keeps a new agent from starting (ERROR_ALREADY_EXISTS).
#include <thread>

#include "wine_system.h"

namespace wine_tests {
namespace {

class SharedAreas : public WineSystem {};

TEST_P(SharedAreas, ReaderOpensThemWhileTheAgentLivesAndFindsNoneAfterItEnds) {
  Process& agent = StartAgent();
  const RunResult live = Wine(Helper("area_reader.exe"), {"read"});
  EXPECT_EQ(live.out, "flag=0 answer=\n") << live.err;
  EXPECT_EQ(ReadFile(Install("Reqstatus.ini")), "[LUMOCHK]\r\nAppStatus=0\r\n");
  EXPECT_EQ(StopAgent(agent), 0) << agent.Stderr();
  const RunResult gone = Wine(Helper("area_reader.exe"), {"read"});
  EXPECT_EQ(gone.out, "missing=MemMapInt error=2\n") << gone.err;  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(Wine(Helper("pos_client.exe"), {"find"}).out, "not found\n");
}

TEST_P(SharedAreas, AReaderStillHoldingThemKeepsTheNextAgentFromStarting) {
  Process& first = StartAgent();
  Process& reader = StartWine(Helper("area_reader.exe"), {"hold", "30"}, "reader");
  ASSERT_TRUE(reader.WaitForOutput("holding", 15s)) << reader.Stdout() << reader.Stderr();
  EXPECT_EQ(StopAgent(first), 0);
  // The areas live on in the reader: the new agent ends with the message of
  // the answer area and the system's last error as its exit code.
  const RunResult second = Wine(WindowsProgram("agent/Varnik.exe"), {"--headless"});
  EXPECT_EQ(second.status, 183) << second.err;  // ERROR_ALREADY_EXISTS
  EXPECT_NE(second.err.find("bIsFileOpen \nERROR_ALREADY_EXISTS"), std::string::npos) << second.err;
  // The reader's end lets its areas go: the wine server ends the program
  // after its loader, so the test waits for the program's own process.
  reader.Kill();
  const auto gone_by = std::chrono::steady_clock::now() + 10s;
  while (!WindowsProcessesUnder({Helper("area_reader.exe")}).empty() &&
         std::chrono::steady_clock::now() < gone_by) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(WindowsProcessesUnder({Helper("area_reader.exe")}).empty());
  Process& third = StartAgent();
  EXPECT_TRUE(third.running());
}

TEST_P(SharedAreas, SecondAgentEndsWhileTheFirstServesOn) {
  Process& first = StartAgent();
  const RunResult second = Wine(WindowsProgram("agent/Varnik.exe"), {"--headless"});
  EXPECT_EQ(second.status, 183) << second.err;
  EXPECT_TRUE(first.running());
  EXPECT_EQ(Wine(Helper("area_reader.exe"), {"read"}).out, "flag=0 answer=\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, SharedAreas, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

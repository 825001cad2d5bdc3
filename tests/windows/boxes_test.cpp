// The agent's message boxes seen by a POS program: while a box of the agent
// is up, FindWindowA(NULL, "Varnik") finds the agent's own window (not the
// box, a dialog of class #32770), and a message sent to it is handled by the
// agent. Each box is read (its text, from its static control) and answered
// with OK, as a merchant would, so no test waits on a box nobody sees.
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "ui_expected_texts.h"
#include "wine_system.h"

namespace wine_tests {
namespace {

// CP949 bytes in hex, as desktop_probe prints them.
std::string Hex(const char* cp949) {
  std::string hex;
  char pair[3];
  for (const char* c = cp949; *c != '\0'; ++c) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(*c));
    hex += pair;
  }
  return hex;
}

const std::string kNoTerminalHex = Hex(ui_expected::kNoTerminal);
const std::string kAlreadyRunningHex = Hex(ui_expected::kAlreadyRunning);
const std::string kPositiveIntegerHex = Hex(ui_expected::kPositiveInteger);
const std::string kSettingsTitleHex = Hex(ui_expected::kDialogTitle);
constexpr int kVanPortField = 1013;

struct Box {
  std::string pid;
  std::string title;
  std::string text_hex;
};

class AgentBoxes : public WineSystem {
 protected:
  std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    std::istringstream lines(Wine(Helper("desktop_probe.exe"), {"boxes"}, 15s).out);
    for (std::string line; std::getline(lines, line);) {
      // box pid=N title=T text=HEX (the title has no spaces of its own but
      // the suffix's: it runs up to " text=").
      const auto pid_at = line.find("pid=");
      const auto title_at = line.find(" title=");
      const auto text_at = line.rfind(" text=");
      if (line.rfind("box ", 0) != 0 || pid_at == std::string::npos || title_at == std::string::npos ||
          text_at == std::string::npos || text_at < title_at) {
        continue;
      }
      boxes.push_back({line.substr(pid_at + 4, title_at - pid_at - 4),
                       line.substr(title_at + 7, text_at - title_at - 7), line.substr(text_at + 6)});
    }
    return boxes;
  }

  // Waits until a box with `text_hex` is up, answering with OK every other
  // box of the same program first (each one's text recorded in `seen`).
  std::optional<Box> WaitForBox(const std::string& text_hex, std::vector<std::string>& seen,
                                std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const Box& box : Boxes()) {
        if (box.text_hex == text_hex) return box;
        seen.push_back(box.text_hex);
        Wine(Helper("desktop_probe.exe"), {"answer", box.pid}, 15s);
      }
      std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
  }

  std::string Owner() { return Wine(Helper("pos_client.exe"), {"owner"}, 15s).out; }

  // What a POS program finds and how its WM_SP_MSG 3 (purge only) is
  // answered, while a box of the agent is up.
  void ExpectTheAgentsWindowAnswers(const std::string& agent_pid) {
    EXPECT_EQ(Owner(), "pid=" + agent_pid + " class=RurivoD1ProgramWindow\n");
    const RunResult purge = Wine(Helper("pos_client.exe"), {"send", "0x0464", "0", "3"});
    EXPECT_EQ(purge.out, "result=0\n") << purge.err;
  }

  void Answer(const Box& box) {
    EXPECT_EQ(Wine(Helper("desktop_probe.exe"), {"answer", box.pid}, 15s).out, "answered=1\n");
  }
};

// COM1 is configured and no port has a terminal (no link at all).
TEST_P(AgentBoxes, WhileTheNoTerminalBoxIsUpPosProgramsFindTheAgentsWindow) {
  ASSERT_FALSE(kNoTerminalHex.empty());
  WriteSettings(1);
  Process& agent = StartWine(WindowsProgram("agent/Varnik.exe"), {}, "varnik");
  agent_ = &agent;
  std::vector<std::string> seen;
  const std::optional<Box> box = WaitForBox(kNoTerminalHex, seen);
  ASSERT_TRUE(box) << agent.Stderr();
  EXPECT_TRUE(seen.empty());  // the probe's box is the first
  EXPECT_EQ(box->title, "Varnik - Message");
  ExpectTheAgentsWindowAnswers(box->pid);
  Answer(*box);
  EXPECT_TRUE(agent.running());
}

// A second agent in areas of its own meets the first one's mutex.
TEST_P(AgentBoxes, WhileASecondAgentSaysItIsAlreadyRunningPosProgramsFindTheFirst) {
  ASSERT_FALSE(kAlreadyRunningHex.empty());
  WriteSettings(1);
  Process& first = StartWine(WindowsProgram("agent/Varnik.exe"), {}, "varnik");
  agent_ = &first;
  std::vector<std::string> seen;
  const std::optional<Box> first_box = WaitForBox(kNoTerminalHex, seen);
  ASSERT_TRUE(first_box) << first.Stderr();
  Answer(*first_box);
  // The first agent's port report (no port opens) is answered too; then it
  // serves with no box.
  const auto settled_by = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < settled_by && !Boxes().empty()) {
    Wine(Helper("desktop_probe.exe"), {"answer", first_box->pid}, 15s);
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(Boxes().empty());

  Process& second = StartLinux(
      {"env", "RURIVO_D1_NAMESPACE=second-", "wine", WindowsProgram("agent/Varnik.exe")}, "varnik-second");
  std::vector<std::string> second_seen;
  const std::optional<Box> running = WaitForBox(kAlreadyRunningHex, second_seen);
  ASSERT_TRUE(running) << second.Stderr();
  EXPECT_NE(running->pid, first_box->pid);
  EXPECT_EQ(running->title, "Varnik - Message");
  // Its first box: it probes no port while the first agent runs.
  EXPECT_TRUE(second_seen.empty());
  ExpectTheAgentsWindowAnswers(first_box->pid);
  Answer(*running);
  EXPECT_EQ(second.Wait(20s), 1);  // InitInstance refused
  EXPECT_TRUE(first.running());
}

// The settings dialog's own box: a port field without a whole number, on OK.
TEST_P(AgentBoxes, WhileTheSettingsDialogSaysAPortIsNoNumberPosProgramsFindTheAgentsWindow) {
  ASSERT_FALSE(kPositiveIntegerHex.empty());
  WriteSettings(3);
  StartTerminal(3, "timeout 60000\nanswer-probe \"@\"\ndrain 60000\n");
  Process& agent = StartAgent(40s, /*headless=*/false);
  ASSERT_TRUE(AwaitAgentServing()) << agent.Stderr();
  ASSERT_TRUE(Boxes().empty()) << "the terminal answered: no box";
  // "Port Setting", as the menu would send it; its handler runs the dialog.
  EXPECT_EQ(Wine(Helper("pos_client.exe"), {"post", "0x0111", "32771", "0"}).out, "posted\n");
  const auto open_by = std::chrono::steady_clock::now() + 20s;
  auto dialog_open = [this] {
    return Wine(Helper("desktop_probe.exe"), {"shown"}, 15s)
               .out.find(std::string("class=#32770 title=") + kSettingsTitleHex + "\n") != std::string::npos;
  };
  while (!dialog_open() && std::chrono::steady_clock::now() < open_by) std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(dialog_open()) << Wine(Helper("desktop_probe.exe"), {"shown"}, 15s).out;
  EXPECT_EQ(Wine(Helper("desktop_probe.exe"), {"fill", std::to_string(kVanPortField), "x"}, 15s).out,
            "filled=1\n");
  EXPECT_EQ(Wine(Helper("desktop_probe.exe"), {"press", "1"}, 15s).out, "pressed=1\n");  // OK

  std::vector<std::string> seen;
  const std::optional<Box> box = WaitForBox(kPositiveIntegerHex, seen, 20s);
  ASSERT_TRUE(box) << agent.Stderr();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(box->title, "Varnik - Message");
  ExpectTheAgentsWindowAnswers(box->pid);
  Answer(*box);
  // The dialog stays open for the field to be corrected; Cancel ends it and
  // the agent serves on.
  EXPECT_EQ(Wine(Helper("desktop_probe.exe"), {"dismiss"}, 15s).out, "dismissed=1\n");
  EXPECT_TRUE(AwaitAgentServing(20s));
  EXPECT_TRUE(agent.running());
}

INSTANTIATE_TEST_SUITE_P(Windows, AgentBoxes, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

// The Windows agent in the tray, under Xvfb with the XEmbed tray host
// trayer: Wine's shell docks Varnik.exe's Shell_NotifyIconA icon there; a
// right click on it opens the TrackPopupMenu menu, whose items are chosen
// with the keyboard as a user would, and what each does is looked at from
// another Windows program (desktop_probe: the agent's visible windows).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "wine_system.h"

namespace wine_tests {
namespace {

namespace fs = std::filesystem;

// The dialogs' titles as CP949 bytes in hex: "Varnik <about>" and
// "COM Port <setting>".
constexpr char kAboutTitleHex[] = "5661726E696B20C1A4BAB8";
constexpr char kSettingsTitleHex[] = "434F4D20506F727420BCB3C1A4";

// One window of `xwininfo -root -tree`.
struct XWindow {
  std::string id;
  std::string name;
  std::string klass;
  int depth = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A display number nobody uses: no socket, no lock file.
int FreeDisplay() {
  for (int n = 500 + static_cast<int>(::getpid() % 400);; ++n) {
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      return n;
    }
  }
}

class TrayMenu : public WineSystem {
 protected:
  TrayMenu() { desktop_ = true; }

  void SetUp() override {
    WineSystem::SetUp();
    if (HasFatalFailure()) return;
    EndWine();  // nothing of an earlier display lives on in the prefix
    for (int attempt = 0, n = FreeDisplay(); attempt < 20 && display_.empty(); ++attempt, ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(socket)) continue;
      Process& xvfb = StartLinux(
          {"Xvfb", ":" + std::to_string(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, "xvfb");
      for (int i = 0; i < 1000 && !fs::exists(socket) && xvfb.running(); ++i)
        std::this_thread::sleep_for(10ms);
      if (xvfb.running() && fs::exists(socket)) display_ = ":" + std::to_string(n);
    }
    ASSERT_FALSE(display_.empty()) << "no free display for Xvfb";
    StartLinux({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request"}, "trayer");
    ASSERT_TRUE(WaitUntil([this] { return Panel().has_value(); }, 20s)) << "trayer's panel did not appear";
  }

  void TearDown() override {
    if (agent_ != nullptr && agent_->running()) StopAgent(*agent_, 10s);
    EndWine();
    WineSystem::TearDown();
  }

  // Ends every program of the prefix, Wine's shell included (it draws on
  // this test's display).
  void EndWine() {
    Process server;
    if (server.Start({"wineserver", "-k"}, Env(), logs_, "wineserver")) server.Wait(20s);
    Process wait;
    if (wait.Start({"wineserver", "-w"}, Env(), logs_, "wineserver")) wait.Wait(20s);
  }

  RunResult X(const std::vector<std::string>& argv) {
    Process p;
    RunResult result;
    if (!p.Start(argv, Env(), logs_, fs::path(argv[0]).filename().string())) return result;
    result.status = p.Wait(20s).value_or(-1);
    result.out = p.Stdout();
    return result;
  }

  std::vector<XWindow> Windows() {
    std::vector<XWindow> windows;
    const RunResult tree = X({"xwininfo", "-root", "-tree"});
    // '     0x600008 (has no name): ("explorer.exe" "explorer.exe")  20x30+0+0  +779+569'
    static const std::regex line_form(
        R"re(^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::istringstream in(tree.out);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, line_form)) continue;
      windows.push_back({m[2], m[3], m[5], static_cast<int>(m[1].length()), std::stoi(m[8]), std::stoi(m[9]),
                         std::stoi(m[6]), std::stoi(m[7])});
    }
    return windows;
  }

  std::optional<XWindow> Panel() {
    for (const XWindow& w : Windows()) {
      if (w.name == "panel" && w.klass == "trayer") return w;
    }
    return std::nullopt;
  }

  // The icon Wine's shell docked into the tray host.
  std::optional<XWindow> TrayIcon() {
    const std::vector<XWindow> windows = Windows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].name != "panel" || windows[i].klass != "trayer") continue;
      for (std::size_t j = i + 1; j < windows.size() && windows[j].depth > windows[i].depth; ++j) {
        if (windows[j].klass == "explorer.exe") return windows[j];
      }
    }
    return std::nullopt;
  }

  static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  std::string Shown() { return Wine(Helper("desktop_probe.exe"), {"shown"}, 15s).out; }
  bool IsShown(const std::string& line) { return Shown().find(line) != std::string::npos; }

  // The balloons of the agent's probe outcome lie over the menu: a click on
  // one closes it, as it does for a user.
  void ClearBalloons() {
    X({"xdotool", "mousemove", "0", "0"});
    for (int round = 0; round < 10; ++round) {
      std::istringstream lines(Wine(Helper("desktop_probe.exe"), {"balloons"}, 15s).out);
      bool any = false;
      for (std::string line; std::getline(lines, line);) {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        if (std::sscanf(line.c_str(), "balloon %d %d %d %d", &x, &y, &width, &height) != 4) continue;
        any = true;
        X({"xdotool", "mousemove", std::to_string(x + width / 2), std::to_string(y + height / 2), "click",
           "1"});
      }
      if (!any) return;
      std::this_thread::sleep_for(300ms);
    }
  }

  // A right click on the icon; true when the menu is up.
  bool OpenMenu(const XWindow& icon) {
    ClearBalloons();
    X({"xdotool", "mousemove", std::to_string(icon.x + icon.width / 2),
       std::to_string(icon.y + icon.height / 2), "click", "3"});
    return WaitUntil([this] { return IsShown("class=#32768 "); }, 10s);
  }

  // Down `downs` times from no selection, then Enter.
  void Choose(int downs) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "100"};
    for (int i = 0; i < downs; ++i) argv.emplace_back("Down");
    argv.emplace_back("Return");
    X(argv);
  }

  // The menu item `downs` down opens the dialog with the title `title_hex`,
  // which is then closed again.
  void ExpectItemOpens(const XWindow& icon, int downs, const std::string& title_hex) {
    ASSERT_TRUE(OpenMenu(icon)) << Shown();
    Choose(downs);
    EXPECT_TRUE(WaitUntil([&] { return IsShown("class=#32770 title=" + title_hex + "\n"); }, 15s))
        << "item " << downs << ": " << Shown();
    Wine(Helper("desktop_probe.exe"), {"dismiss"}, 15s);
    EXPECT_TRUE(WaitUntil([this] { return !IsShown("class=#32770 "); }, 10s)) << Shown();
  }
};

TEST_P(TrayMenu, IconDocksAndTheMenuOpensTheAboutBoxTheSettingsAndEndsTheAgent) {
  Process& agent = StartAgent(40s, /*headless=*/false);
  ASSERT_TRUE(agent.running()) << agent.Stderr();
  ASSERT_TRUE(WaitUntil([this] { return TrayIcon().has_value(); }, 20s)) << "no icon docked in the tray host";
  const XWindow icon = *TrayIcon();
  // The hidden window stays hidden on the desktop too.
  EXPECT_EQ(Wine(Helper("pos_client.exe"), {"find"}).out, "found class=RurivoD1ProgramWindow visible=0\n");

  ExpectItemOpens(icon, 1, kAboutTitleHex);     // "About..."
  ExpectItemOpens(icon, 2, kSettingsTitleHex);  // "Configure"
  ExpectItemOpens(icon, 4, kAboutTitleHex);     // three items: the fourth step is the first again

  // The third, the exit command, ends the agent, and its icon leaves.
  ASSERT_TRUE(OpenMenu(icon)) << Shown();
  Choose(3);
  EXPECT_EQ(agent.Wait(20s), 0) << agent.Stderr();
  EXPECT_TRUE(WaitUntil([this] { return !TrayIcon().has_value(); }, 10s)) << "the icon stayed in the tray";
  EXPECT_EQ(Wine(Helper("pos_client.exe"), {"find"}).out, "not found\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, TrayMenu, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

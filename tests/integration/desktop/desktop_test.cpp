// The desktop agent end to end under Xvfb with a tray host: the icon docks
// with its tip, its menu and About box open as a user clicks, its exit
// command ends the agent orderly, a second agent is refused, and POS
// requests are served while the settings dialog is up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop_fixture.h"
#include "ui_expected_texts.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

// The tip as the icon window's name: the edition name, a blank for the line
// break, and what the search found.
std::string TipName(const std::string& second_line) { return Utf8(ui_expected::kTip) + " " + second_line; }

class DesktopAgent : public DesktopSystem {
 protected:
  // The agent started on the desktop with its terminal on COM3, once its
  // icon docked and its window answers.
  XWindow Start(int probes = 1, const std::string& script = "", int nms_port = 9) {
    StartTerminalOnCom3(probes, script, nms_port);
    agent_ = &StartDesktopAgent();
    const std::optional<XWindow> icon = WaitFor([this]() -> std::optional<XWindow> {
      auto found = TrayIcon();
      if (found && found->name.find("COM3") != std::string::npos) return found;
      return std::nullopt;
    });
    EXPECT_TRUE(icon.has_value()) << agent_->Stderr();
    for (int i = 0; i < 500 && !std::filesystem::exists(runtime_ + "/Varnik"); ++i)
      std::this_thread::sleep_for(10ms);
    return icon.value_or(XWindow{});
  }

  // Right-clicks the icon and returns the menu that opens.
  std::optional<XWindow> OpenMenu(const XWindow& icon) {
    const std::vector<XWindow> before = Windows();
    EXPECT_TRUE(Click(icon, 5, 5, 3));
    return WaitFor([&] { return NewTopLevel(before); }, 10s);
  }

  // The flag area as the POS side reads it ("-" when there is none).
  std::string Flag(const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv = {Program("pos/varnik-pos/varnik-pos"), "--status"};
    std::map<std::string, std::string> env = Env();
    for (const auto& [key, value] : extra) env[key] = value;
    const RunResult status = integration::Run(argv, env, logs_);
    const std::size_t at = status.out.find("flag=");
    return at == std::string::npos ? "?" : status.out.substr(at + 5, status.out.find('\n', at) - at - 5);
  }

  // Presses OK on every box the process shows until it ends.
  std::optional<int> AnswerBoxesUntilItEnds(Process& process, std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (auto status = process.Wait(200ms)) return status;
      for (const XWindow& w : Windows()) {
        if (w.klass == "varnik" && w.name == "Varnik" && w.width > 60 && w.height > 40) Key(w, "Return");
      }
    }
    return std::nullopt;
  }
};

TEST_F(DesktopAgent, TheIconDocksInTheTrayWithItsTipAndSaysWhereTheTerminalIs) {
  if (skipped_) return;
  const XWindow icon = Start();
  EXPECT_EQ(icon.name, TipName(Utf8(ui_expected::kFoundOnCom3)));
  EXPECT_GE(icon.width, 16);
  Shot("tray-icon", icon);
  EXPECT_TRUE(agent_->running());
}

TEST_F(DesktopAgent, WhileTheProbeRunsABalloonBesideTheIconSaysTheTerminalIsBeingLookedFor) {
  if (skipped_) return;
  // COM1 and COM2 stay silent: the probe takes four seconds before COM3.
  const std::map<int, std::string> lines = {
      {1, dir_.File("ttyCOM1")}, {2, dir_.File("ttyCOM2")}, {3, dir_.File("ttyCOM3")}};
  WriteRegistry(lines);
  WriteSettings(3);
  StartTerminal(lines.at(1), "timeout 60000\nanswer-probe none\n");
  StartTerminal(lines.at(2), "timeout 60000\nanswer-probe none\n");
  StartTerminal(lines.at(3), "timeout 60000\nanswer-probe \"@\"\n");
  const std::vector<XWindow> before = Windows();
  agent_ = &StartDesktopAgent();
  // The icon's window is mapped before Qt names it after the tip, so the
  // test waits for the name rather than reading it once.
  const std::string searching = TipName(Utf8(ui_expected::kSearchingLine));
  const std::optional<XWindow> icon = WaitFor(
      [&]() -> std::optional<XWindow> {
        auto found = TrayIcon();
        if (found && found->name == searching) return found;
        return std::nullopt;
      },
      20s);
  ASSERT_TRUE(icon.has_value()) << "no icon whose tip says the terminal is being looked for: "
                                << (TrayIcon() ? TrayIcon()->name : std::string("no icon"));
  // The balloon: a window of the agent's, beside the icon, not in a corner.
  const std::optional<XWindow> balloon = WaitFor(
      [&]() -> std::optional<XWindow> {
        auto found = NewTopLevel(before);
        if (found && found->width > 100) return found;
        return std::nullopt;
      },
      3s);
  ASSERT_TRUE(balloon.has_value());
  Shot("tray-searching", balloon);
  EXPECT_LT(std::abs(balloon->x - icon->x), 400) << "at x " << balloon->x << ", the icon at x " << icon->x;
  EXPECT_LT(balloon->y, 200);
  EXPECT_FALSE(std::filesystem::exists(runtime_ + "/Varnik")) << "the probe is still running";

  // The pointer rests on the icon while the balloons are up (the search's,
  // then the find's): no tip is drawn over them, as on Windows. Once they
  // are gone, the same hover shows the tip.
  ASSERT_TRUE(X({"/usr/bin/xdotool", "mousemove", "--window", icon->id, "10", "10"}).status == 0);
  const std::string found_tip = TipName(Utf8(ui_expected::kFoundOnCom3));
  const auto balloons_end = std::chrono::steady_clock::now() + 60s;
  bool found = false;
  for (;;) {
    const std::vector<XWindow> shown = NewTopLevels(before);
    if (shown.size() > 1) {
      Shot("tip-over-balloon");
      ADD_FAILURE() << shown.size() << " windows beside the icon at once: a tip over the balloon";
      break;
    }
    if (!found) {
      const std::optional<XWindow> now = TrayIcon();
      found = now && now->name == found_tip;
    }
    // The tip says where the terminal is, and no balloon is left.
    if (found && shown.empty()) break;
    ASSERT_LT(std::chrono::steady_clock::now(), balloons_end)
        << (found ? "a balloon stayed up" : "the tip never named COM3");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(X({"/usr/bin/xdotool", "mousemove", "0", "400"}).status == 0);
  ASSERT_TRUE(X({"/usr/bin/xdotool", "mousemove", "--window", icon->id, "8", "8"}).status == 0);
  ASSERT_TRUE(X({"/usr/bin/xdotool", "mousemove", "--window", icon->id, "10", "10"}).status == 0);
  const std::optional<XWindow> tip = WaitFor([&] { return NewTopLevel(before); }, 10s);
  ASSERT_TRUE(tip.has_value()) << "hovering the icon shows its tip once no balloon is up";
  Shot("tray-tip-hover", tip);
}

TEST_F(DesktopAgent, TheRightClickMenuHasTheThreeItemsAndClosesWithoutAChoice) {
  if (skipped_) return;
  const XWindow icon = Start();
  const std::optional<XWindow> menu = OpenMenu(icon);
  ASSERT_TRUE(menu.has_value()) << agent_->Stderr();
  // Three rows of about the same height, one per item.
  EXPECT_GE(menu->height, 3 * 16);
  EXPECT_LE(menu->height, 3 * 40);
  Shot("tray-menu", menu);
  ASSERT_TRUE(Key(*menu, "Escape"));
  EXPECT_TRUE(WaitFor(
                  [&]() -> std::optional<XWindow> {
                    for (const XWindow& w : Windows()) {
                      if (w.id == menu->id && w.width > 1) return std::nullopt;
                    }
                    return XWindow{};
                  },
                  10s)
                  .has_value())
      << "the menu closed";
  EXPECT_TRUE(agent_->running());
}

TEST_F(DesktopAgent, ADoubleClickOpensTheAboutBoxAndItsAboutItemDoesToo) {
  if (skipped_) return;
  const XWindow icon = Start();
  const std::string title = Utf8(ui_expected::kAboutTitle);
  ASSERT_TRUE(Click(icon, 5, 5, 1, 2));
  std::optional<XWindow> about = WaitFor([&] { return TopLevel(title); }, 10s);
  ASSERT_TRUE(about.has_value()) << agent_->Stderr();
  Shot("about-box", about);
  ASSERT_TRUE(Key(*about, "Return"));
  ASSERT_TRUE(WaitFor(
                  [&]() -> std::optional<XWindow> {
                    return TopLevel(title) ? std::nullopt : std::optional<XWindow>(XWindow{});
                  },
                  10s)
                  .has_value())
      << "OK closed the About box";

  // The menu's first item, "About...", opens it as well.
  const std::optional<XWindow> menu = OpenMenu(icon);
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(Click(*menu, 20, menu->height / 6, 1));
  about = WaitFor([&] { return TopLevel(title); }, 10s);
  ASSERT_TRUE(about.has_value());
  ASSERT_TRUE(Key(*about, "Return"));
}

TEST_F(DesktopAgent, ItsExitItemEndsTheAgentAndReleasesBothAreasAndTheIcon) {
  if (skipped_) return;
  const XWindow icon = Start();
  EXPECT_EQ(Flag(), "0");
  const std::optional<XWindow> menu = OpenMenu(icon);
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(Click(*menu, 20, menu->height * 5 / 6, 1));
  EXPECT_EQ(agent_->Wait(20s), 0) << agent_->Stderr();
  EXPECT_EQ(Flag(), "-") << "a POS reader finds no area";
  EXPECT_FALSE(TrayIcon().has_value());
  EXPECT_FALSE(std::filesystem::exists(runtime_ + "/Varnik"));
}

// A session's logout sends SIGTERM (a terminal's close SIGHUP, Ctrl+C
// SIGINT): the agent ends as its exit command ends it.
class DesktopAgentSignal : public DesktopAgent, public ::testing::WithParamInterface<int> {};

TEST_P(DesktopAgentSignal, EndsTheAgentWithStatus0AndReleasesBothAreasAndTheIcon) {
  if (skipped_) return;
  Start();
  EXPECT_EQ(Flag(), "0");
  const std::string answer_area = "/dev/shm/" + ns_ + "MemMapDouble2";
  const std::string flag_area = "/dev/shm/" + ns_ + "MemMapInt";
  EXPECT_TRUE(std::filesystem::exists(answer_area));
  EXPECT_TRUE(std::filesystem::exists(flag_area));
  ASSERT_EQ(::kill(agent_->pid(), GetParam()), 0);
  EXPECT_EQ(agent_->Wait(20s), 0) << agent_->Stderr();
  EXPECT_FALSE(std::filesystem::exists(answer_area));
  EXPECT_FALSE(std::filesystem::exists(flag_area));
  EXPECT_EQ(Flag(), "-") << "a POS reader finds no area";
  EXPECT_FALSE(TrayIcon().has_value());
  EXPECT_FALSE(std::filesystem::exists(runtime_ + "/Varnik"));
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, DesktopAgentSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(signal.param == SIGTERM  ? "Sigterm"
                                              : signal.param == SIGINT ? "Sigint"
                                                                       : "Sighup");
                         });

TEST_F(DesktopAgent, ASecondAgentMeetsTheAreasOfTheFirstAndEndsAfterItsMessage) {
  if (skipped_) return;
  Start();
  Process& second = StartDesktopAgent();
  EXPECT_TRUE(second.WaitForOutput("bIsFileOpen", 20s)) << second.Stderr();
  const std::optional<int> status = AnswerBoxesUntilItEnds(second);
  ASSERT_TRUE(status.has_value()) << "the second agent ended after its box";
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(agent_->running()) << "the first keeps running";
  EXPECT_EQ(Flag(), "0");
}

TEST_F(DesktopAgent, ASecondAgentWhoseAreasCanBeMadeMeetsTheMutexAndReleasesThem) {
  if (skipped_) return;
  Start();
  const std::map<std::string, std::string> other = {{"RURIVO_D1_NAMESPACE", ns_ + "second-"}};
  Process& second = StartDesktopAgent(other);
  const std::optional<int> status = AnswerBoxesUntilItEnds(second);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(second.Stderr().find(Utf8(ui_expected::kAlreadyRunning)), std::string::npos) << second.Stderr();
  EXPECT_EQ(Flag(other), "-") << "its areas are released again";
  EXPECT_EQ(Flag(), "0");
  EXPECT_TRUE(agent_->running());
}

TEST_F(DesktopAgent, PosRequestsAreServedWhileTheSettingsDialogIsUp) {
  if (skipped_) return;
  Start(1, "expect-frame\nsend 06\nframe \"CARD OK\"\nexpect 06\n");
  // "Port Setting" as the main window's menu sends it: the sender waits
  // until the dialog closes.
  Process opener;
  ASSERT_TRUE(
      opener.Start({Program("pos/varnik-pos/varnik-pos"), "--reply-timeout", "120000", "--command", "32771"},
                   Env(), logs_, "opener"));
  const std::optional<XWindow> dialog =
      WaitFor([&] { return TopLevel(Utf8(ui_expected::kDialogTitle)); }, 20s);
  ASSERT_TRUE(dialog.has_value()) << agent_->Stderr();
  const RunResult card = Pos({"--format", "plain", "--wait", "20", "\\x02B0010ABCDEFGHIJ\\x03"});
  EXPECT_EQ(card.status, 0) << card.err;
  EXPECT_EQ(card.out, "CARD OK\n");
  EXPECT_TRUE(opener.running()) << "the dialog is still up";
  ASSERT_TRUE(Key(*dialog, "Escape"));
  EXPECT_EQ(opener.Wait(20s), 0) << opener.Stderr();
}

// Whether the agent holds the terminal's line (it locks the device while
// the port is open).
bool LineHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Not root: the agent's exclusive use of the line refuses the open.
  if (fd < 0) return errno == EBUSY;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

TEST_F(DesktopAgent, ConfigureClosesThePortWhileItsDialogIsUpAndCancelReopensItAndRestartsTheReporter) {
  if (skipped_) return;
  auto listener = std::make_unique<Process>();
  ASSERT_TRUE(listener->Start({Program("tools/nmslisten/nmslisten"), "--count", "2", "--timeout", "90"},
                              Env(), logs_, "nmslisten"));
  ASSERT_TRUE(listener->WaitForOutput("nmslisten: port ", 10s));
  const std::string out = listener->Stdout();
  const int nms_port = std::atoi(out.c_str() + out.find("nmslisten: port ") + 16);
  Process& nms = *listener;
  processes_.push_back(std::move(listener));
  const XWindow icon = Start(2, "", nms_port);
  ASSERT_TRUE(nms.WaitForOutput("report 1:", 20s)) << nms.Stdout();
  const std::string line = dir_.File("ttyCOM3");
  EXPECT_TRUE(LineHeld(line));

  const std::optional<XWindow> menu = OpenMenu(icon);
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(Click(*menu, 20, menu->height / 2, 1));  // "Configure"
  const std::optional<XWindow> dialog =
      WaitFor([&] { return TopLevel(Utf8(ui_expected::kDialogTitle)); }, 20s);
  ASSERT_TRUE(dialog.has_value()) << agent_->Stderr();
  EXPECT_FALSE(LineHeld(line)) << "the port is closed while the dialog is up";
  Shot("configure-dialog", dialog);
  ASSERT_TRUE(Key(*dialog, "Escape"));
  // Cancel all the same: the port is probed and opened again and the
  // reporter sends its first report at once.
  EXPECT_EQ(nms.Wait(30s), 0) << nms.Stdout();
  EXPECT_TRUE(WaitFor(
                  [&]() -> std::optional<XWindow> {
                    return LineHeld(line) ? std::optional<XWindow>(XWindow{}) : std::nullopt;
                  },
                  10s)
                  .has_value());
  EXPECT_TRUE(agent_->running());
}

}  // namespace
}  // namespace integration

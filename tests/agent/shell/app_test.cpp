// The whole agent as the desktop runs it, in this process: CVarnikApp over a
// recorded tray and a scripted dialog runner (what the user does in the
// dialog), with the real shared areas, window socket, settings file, a
// termsim terminal on a pseudo-terminal and a UDP listener as the NMS server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_loop_support.h"
#include "fake_dialog_controls.h"
#include "fake_tray.h"
#include "nms_probe_support.h"
#include "platform/serial_device.h"
#include "rurivo/shared.h"
#include "shell/varnik_app.h"
#include "test_support.h"
#include "texts/varnik_texts.h"
#include "ui/port_setting_dlg.h"
#include "ui_expected_texts.h"
#include "varnik_pos.h"

namespace {

using namespace std::chrono_literals;
using nms_probe_test::Child;
using nms_probe_test::UdpListener;
using shell_test::FakeTray;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using Dlg = varnik::CPortSettingDlg;

// The recording notifier as the application takes it.
class RecordingBoxes final : public varnik::ILoggingNotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override {
    boxes.ShowMessage(text, caption);
  }
  void SetLog(varnik::ILogWriter* log) override { logging = log != nullptr; }
  testing_support::RecordingNotifier boxes;
  bool logging = false;
};

// The dialogs as a user answers them: `answer` gets the dialog's handler
// and its controls, already initialised, and says how it closed.
class ScriptedDialogs final : public platform::IDialogRunner {
 public:
  using Answer = std::function<int(platform::IDialogHandler&, ui_test::FakeDialogControls&)>;
  int RunModal(const platform::DialogTemplate& dialog, platform::IDialogHandler& handler) override {
    ++shown;
    titles.emplace_back(dialog.title);
    ui_test::FakeDialogControls controls(dialog);
    handler.OnInitDialog(controls);
    if (!answer) {
      handler.OnCancel(controls);
      return platform::kIdCancel;
    }
    return answer(handler, controls);
  }
  Answer answer;
  int shown = 0;
  std::vector<std::string> titles;
};

std::string Pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    shell_test::DesktopLoop();
    std::filesystem::create_directories(dir_.File("install/log"));
    std::filesystem::create_directories(dir_.File("run"));
    std::filesystem::permissions(dir_.File("run"), std::filesystem::perms::owner_all);
  }

  ~AppTest() override {
    if (app_) app_->ExitInstance();
    app_.reset();
  }

  // Starts termsim with `script` as the terminal on COM3 and writes the
  // registry file and the settings (port 3, the NMS server the listener).
  void Terminal(const std::string& script) {
    terminal_ =
        std::make_unique<Child>(testing_support::ToolsDir() + "/termsim/termsim",
                                std::vector<std::string>{"--quiet", "-e", "timeout 30000; " + script});
    const std::string first = terminal_->ReadLine();
    ASSERT_EQ(first.rfind("termsim: line ", 0), 0u) << first;
    std::string registry =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xEB\xA3\xA8\xEB\xAA\xA8\xEC\xA0\x95\xEB\xB3\xB4\xED\x86\xB5"
        "\xEC\x8B\xA0(\xEC\xA3\xBC)\\RuriVO_D1]\r\nHomeDir=" +
        dir_.File("install") + "\r\n[SerialPorts]\r\n";
    for (int n = 1; n <= 10; ++n) {
      registry +=
          "COM" + std::to_string(n) + "=" + (n == 3 ? first.substr(14) : dir_.File("absent")) + "\r\n";
    }
    WriteFile(dir_.File("registry.ini"), registry);
    WriteFile(SettingsFile(), "03115200" + Pad("127.0.0.1", 20) + "000000" + Pad("127.0.0.1", 20) +
                                  std::string(6 - std::to_string(nms_.port()).size(), '0') +
                                  std::to_string(nms_.port()) + "A123456789" + Pad("SHOP", 20) +
                                  Pad("0212345678", 16) + Pad("V1", 12));
  }

  varnik::CVarnikApp& App() {
    app_ = std::make_unique<varnik::CVarnikApp>(shell_test::DesktopLoop(), boxes_, platform::SystemClock(),
                                                platform::CreateSerialDevice(),
                                                varnik::DesktopParts{&tray_, &dialogs_, nullptr});
    return *app_;
  }

  std::string SettingsFile() const { return dir_.File("install/lumocfg.ini"); }

  // The CAT-ID of the next report, or "" when none comes in time.
  std::string NextReport(std::chrono::milliseconds within = 5s) {
    const auto datagram = nms_.Receive(within);
    if (!datagram || datagram->size() < 10) return "";
    return std::string(datagram->begin(), datagram->begin() + 10);
  }

  std::int64_t Command(std::uint32_t id) {
    return app_->frame().OnWindowMessage({rurivo::kWmCommand, id, 0, 0, nullptr, 0});
  }

  TempDir dir_;
  ScopedEnv install_{"RURIVO_D1_DIR", dir_.File("install").c_str()};
  ScopedEnv registry_{"RURIVO_D1_REGISTRY", dir_.File("registry.ini").c_str()};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.File("run").c_str()};
  ScopedEnv namespace_{
      "RURIVO_D1_NAMESPACE",
      ("app" + std::to_string(::getpid()) + "-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) + "-")
          .c_str()};
  UdpListener nms_;
  std::unique_ptr<Child> terminal_;
  RecordingBoxes boxes_;
  FakeTray tray_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<varnik::CVarnikApp> app_;
};

TEST_F(AppTest, StartUpPutsTheIconInTheTrayBeforeTheProbeAndTellsWhatItFound) {
  Terminal("answer-probe \"@\"");
  varnik::CVarnikApp& app = App();
  bool port_open_at_add = true;
  std::size_t balloons_at_add = 99;
  tray_.on_call = [&](const FakeTray::Call& call) {
    if (call.what != "add") return;
    port_open_at_add = app.view().port().IsOpen();
    balloons_at_add = tray_.balloons.size();
  };
  ASSERT_TRUE(app.InitInstance()) << (boxes_.boxes.count() > 0 ? boxes_.boxes.boxes()[0].text : "");
  ASSERT_GE(tray_.calls.size(), 2u);
  EXPECT_EQ(tray_.calls[0].what, "add");
  EXPECT_FALSE(port_open_at_add) << "the icon is there before the probe opens any port";
  EXPECT_EQ(balloons_at_add, 0u);
  EXPECT_EQ(std::string(tray_.calls[0].data.tip.data()), ui_expected::kTip);
  EXPECT_EQ(tray_.calls[0].data.icon, platform::kNoIcon);
  EXPECT_EQ(tray_.calls[1].what, "modify");
  EXPECT_EQ(tray_.calls[1].data.icon, FakeTray::kIcon132);
  // The search was told as it started and as it ended.
  ASSERT_EQ(tray_.balloons.size(), 2u);
  EXPECT_EQ(tray_.balloons[0].title, "Varnik");
  EXPECT_NE(tray_.balloons[1].text.find("COM3"), std::string::npos);
  EXPECT_NE(tray_.tip().find("COM3"), std::string::npos) << tray_.tip();
  EXPECT_EQ(tray_.tip().rfind(ui_expected::kTip, 0), 0u);
  EXPECT_TRUE(app.view().port().IsOpen());
  EXPECT_EQ(NextReport(), "A123456789");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("run/Varnik"))) << "the window POS programs find";
  EXPECT_TRUE(boxes_.logging);
  EXPECT_EQ(boxes_.boxes.count(), 0u);
  platform::LocalTime when{};
  EXPECT_TRUE(app.view().last_answer(when)) << "the probe's answer counts";
}

TEST_F(AppTest, TheOrderlyShutdownReleasesBothAreasTheWindowAndTheIcon) {
  Terminal("answer-probe \"@\"");
  ASSERT_TRUE(App().InitInstance());
  varnik_pos_reader* reader = varnik_pos_reader_new();
  int flag = -1;
  EXPECT_EQ(varnik_pos_read_flag(reader, &flag), VARNIK_POS_OK);
  EXPECT_EQ(flag, 0);
  // The tray menu's exit command: the loop ends.
  Command(rurivo::kCmdExit);
  EXPECT_EQ(app_->Run(), 0);
  app_->ExitInstance();
  EXPECT_FALSE(tray_.shown);
  EXPECT_EQ(tray_.calls.back().what, "delete");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("run/Varnik")));
  EXPECT_EQ(varnik_pos_read_flag(reader, &flag), VARNIK_POS_ENOAREA);
  varnik_pos_reader_free(reader);
}

TEST_F(AppTest, ConfigureClosesThePortAndStopsTheReporterWhileTheDialogIsUpThenCancelReopensBoth) {
  Terminal("answer-probe \"@\"; answer-probe \"@\"");
  ASSERT_TRUE(App().InitInstance());
  ASSERT_EQ(NextReport(), "A123456789");
  bool closed_during = false;
  int nms_during = -1;
  std::string report_during = "none";
  dialogs_.answer = [&](platform::IDialogHandler& handler, ui_test::FakeDialogControls& controls) {
    closed_during = !app_->view().port().IsOpen() && !app_->view().port().IsWatched();
    nms_during = app_->view().nms_started();
    // The dialog loaded the file: COM3 is selected.
    EXPECT_EQ(controls.control(Dlg::kPortList).selection, 2);
    report_during = NextReport(300ms);
    handler.OnCancel(controls);
    return platform::kIdCancel;
  };
  tray_.balloons.clear();
  Command(rurivo::kCmdConfigure);
  EXPECT_EQ(dialogs_.shown, 1);
  EXPECT_EQ(dialogs_.titles[0], ui_expected::kDialogTitle);
  EXPECT_TRUE(closed_during) << "the port is closed while the dialog is up";
  EXPECT_EQ(nms_during, 0);
  EXPECT_EQ(report_during, "") << "the reporter is stopped";
  // Cancel all the same: the port initialisation ran again.
  EXPECT_TRUE(app_->view().port().IsOpen());
  EXPECT_EQ(app_->view().nms_started(), 1);
  EXPECT_EQ(NextReport(), "A123456789") << "the restarted reporter reports at once";
  ASSERT_EQ(tray_.balloons.size(), 2u) << "the tray tells of the new search";
  EXPECT_EQ(terminal_->Wait(10000), 0) << "the terminal was probed twice";
}

TEST_F(AppTest, ConfigureWithOkGivesTheRestartedReporterTheNewSettings) {
  Terminal("answer-probe \"@\"; answer-probe \"@\"");
  ASSERT_TRUE(App().InitInstance());
  ASSERT_EQ(NextReport(), "A123456789");
  dialogs_.answer = [&](platform::IDialogHandler& handler, ui_test::FakeDialogControls& controls) {
    controls.PickTab(handler, Dlg::kTabStrip, 2);
    controls.Type(Dlg::kCatId, "B000000002");
    return handler.OnOK(controls) ? platform::kIdOk : platform::kIdCancel;
  };
  Command(rurivo::kCmdConfigure);
  EXPECT_EQ(std::string(app_->view().settings().m_CatId.data()), "B000000002");
  EXPECT_EQ(ReadFile(SettingsFile()).substr(60, 10), "B000000002");
  EXPECT_EQ(NextReport(), "B000000002");
}

TEST_F(AppTest, PortSettingLeavesThePortAloneAndPosRequestsAreServedWhileItsDialogIsUp) {
  Terminal("answer-probe \"@\"; expect-frame; send 06; frame \"CARD OK\"; expect 06");
  ASSERT_TRUE(App().InitInstance());
  ASSERT_EQ(NextReport(), "A123456789");
  const std::uint32_t opening = app_->view().port().opening();
  std::string answer;
  int got = -99;
  dialogs_.answer = [&](platform::IDialogHandler& handler, ui_test::FakeDialogControls& controls) {
    EXPECT_TRUE(app_->view().port().IsOpen()) << "Port Setting leaves the port open";
    // A POS program asks for a card while the dialog is up; the dialog's own
    // loop serves the window and the watch thread's notifications.
    std::atomic<bool> done{false};
    std::thread pos([&] {
      const std::string request =
          "\x02"
          "B0010ABCDEFGHIJ\x03";
      char text[256] = {};
      got = varnik_pos_request(request.data(), request.size(), 10000, text, sizeof text);
      answer = text;
      done.store(true);
    });
    EXPECT_TRUE(shell_test::ServeUntil([&] { return done.load(); }, 20s));
    pos.join();
    controls.PickTab(handler, Dlg::kTabStrip, 2);
    controls.Type(Dlg::kCatId, "C000000003");
    return handler.OnOK(controls) ? platform::kIdOk : platform::kIdCancel;
  };
  Command(rurivo::kCmdPortSetting);
  EXPECT_EQ(got, 7) << varnik_pos_strerror(got);
  EXPECT_EQ(answer, "CARD OK");
  EXPECT_EQ(std::string(app_->view().settings().m_CatId.data()), "C000000003");
  EXPECT_EQ(ReadFile(SettingsFile()).substr(60, 10), "C000000003");
  EXPECT_EQ(app_->view().port().opening(), opening) << "the port was never reopened";
  EXPECT_TRUE(app_->view().port().IsOpen());
  EXPECT_EQ(NextReport(500ms), "") << "the reporter goes on as it was";
  EXPECT_EQ(terminal_->Wait(10000), 0);
}

// The status file cannot take a request's mark (here a folder stands at its
// place): the merchant is told in the tray, with a balloon and the tip's
// second line, never with a box that would hold up the till; once the file
// takes the marks again, the tip says the terminal's state as before.
TEST_F(AppTest, TheTrayTellsWhenTheStatusFileCannotBeWrittenAndWhenItCanAgain) {
  Terminal("answer-probe \"@\"; expect-frame; expect-frame");
  ASSERT_TRUE(App().InitInstance());
  const std::string terminal_tip = tray_.tip();
  ASSERT_NE(terminal_tip.find("COM3"), std::string::npos) << terminal_tip;
  const std::string status_file = dir_.File("install/Reqstatus.ini");
  std::filesystem::remove(status_file);
  std::filesystem::create_directory(status_file);
  tray_.balloons.clear();
  const std::string request =
      "\x02"
      "B0010ABCDEFGHIJ\x03";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.data());
  EXPECT_EQ(app_->frame().OnWindowMessage({rurivo::kWmCopyData, 0, 0, 0, bytes, request.size()}), 0);
  EXPECT_NE(tray_.tip().find(varnik::text::kTipStatusFileAreasOnly), std::string::npos) << tray_.tip();
  ASSERT_EQ(tray_.balloons.size(), 1u);
  EXPECT_EQ(tray_.balloons[0].text, varnik::text::kStatusFileAreasOnly);
  EXPECT_EQ(boxes_.boxes.count(), 0u);

  std::filesystem::remove(status_file);
  EXPECT_EQ(app_->frame().OnWindowMessage({rurivo::kWmCopyData, 0, 0, 0, bytes, request.size()}), 0);
  EXPECT_EQ(tray_.tip(), terminal_tip);
  ASSERT_EQ(tray_.balloons.size(), 2u);
  EXPECT_EQ(tray_.balloons[1].text, varnik::text::kStatusFileWritten);
  EXPECT_EQ(terminal_->Wait(10000), 0);
}

TEST_F(AppTest, ADialogCommandWhileADialogIsUpDoesNothing) {
  Terminal("answer-probe \"@\"");
  ASSERT_TRUE(App().InitInstance());
  int depth = 0;
  int deepest = 0;
  dialogs_.answer = [&](platform::IDialogHandler& handler, ui_test::FakeDialogControls& controls) {
    deepest = std::max(deepest, ++depth);
    // The user picks "Configure" from the tray and a POS program sends
    // "Port Setting" meanwhile.
    Command(rurivo::kCmdConfigure);
    Command(rurivo::kCmdPortSetting);
    Command(rurivo::kCmdAbout);
    --depth;
    handler.OnCancel(controls);
    return platform::kIdCancel;
  };
  Command(rurivo::kCmdPortSetting);
  EXPECT_EQ(dialogs_.shown, 1);
  EXPECT_EQ(deepest, 1);
  // The next one is shown again.
  Command(rurivo::kCmdAbout);
  EXPECT_EQ(dialogs_.shown, 2);
  EXPECT_EQ(dialogs_.titles[1], ui_expected::kAboutTitle);
}

TEST_F(AppTest, TrayClicksReachTheIconOnlyOnceTheAgentServes) {
  Terminal("answer-probe \"@\"");
  varnik::CVarnikApp& app = App();
  tray_.choose = [](const FakeTray::Menu& menu) { return menu.commands[0]; };
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NE(tray_.current.owner.queue, nullptr);
  EXPECT_TRUE(tray_.current.owner.queue->Post({rurivo::kWmTrayNotify, 134, platform::kWmRButtonUp}));
  EXPECT_TRUE(shell_test::ServeUntil([&] { return dialogs_.shown == 1; }, 5s));
  ASSERT_EQ(tray_.menus.size(), 1u);
  EXPECT_EQ(tray_.menus[0].default_position, 0);
  EXPECT_EQ(dialogs_.titles[0], ui_expected::kAboutTitle) << "About... was chosen";
  // A double click opens the About box directly.
  EXPECT_TRUE(tray_.current.owner.queue->Post({rurivo::kWmTrayNotify, 134, platform::kWmLButtonDblClk}));
  EXPECT_TRUE(shell_test::ServeUntil([&] { return dialogs_.shown == 2; }, 5s));
  EXPECT_EQ(tray_.menus.size(), 1u);
  // The notification sent to the window is handled as well.
  EXPECT_EQ(app.frame().OnWindowMessage({rurivo::kWmTrayNotify, 134, platform::kWmMouseMove, 0, nullptr, 0}),
            1);
  EXPECT_EQ(app.frame().OnWindowMessage({rurivo::kWmTrayNotify, 7, platform::kWmRButtonUp, 0, nullptr, 0}),
            0);
}

TEST_F(AppTest, AClickMadeWhileTheAgentStartsIsDropped) {
  Terminal("answer-probe \"@\"");
  varnik::CVarnikApp& app = App();
  ASSERT_EQ(app.frame().OnCreate(), 0);
  ASSERT_NE(tray_.current.owner.queue, nullptr);
  EXPECT_FALSE(tray_.current.owner.queue->Post({rurivo::kWmTrayNotify, 134, platform::kWmRButtonUp}));
  app.frame().Destroy();
}

TEST_F(AppTest, WithoutATrayHostTheAgentStartsAndSaysSoOnceInTheLog) {
  Terminal("answer-probe \"@\"");
  tray_.host = false;
  ASSERT_TRUE(App().InitInstance());
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File("install/log"))) {
    log += ReadFile(entry.path().string());
  }
  const std::string line = "no notification area";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "once";
}

TEST_F(AppTest, ATrayThatRefusesTheIconFailsTheStartUpWithItsMessage) {
  Terminal("answer-probe \"@\"");
  tray_.accept = false;
  EXPECT_FALSE(App().InitInstance());
  ASSERT_EQ(boxes_.boxes.count(), 1u);
  EXPECT_EQ(boxes_.boxes.boxes()[0].caption, "Varnik");
  app_->ExitInstance();
  varnik_pos_reader* reader = varnik_pos_reader_new();
  int flag = -1;
  EXPECT_EQ(varnik_pos_read_flag(reader, &flag), VARNIK_POS_ENOAREA) << "the areas are released";
  varnik_pos_reader_free(reader);
}

TEST_F(AppTest, ASecondAgentWhoseAreasCanBeMadeMeetsTheMutexAndReleasesItsAreas) {
  Terminal("answer-probe \"@\"");
  ASSERT_TRUE(App().InitInstance());
  // Another namespace: its areas can be made, but the mutex is taken.
  ScopedEnv other("RURIVO_D1_NAMESPACE", ("other" + std::to_string(::getpid()) + "-").c_str());
  RecordingBoxes boxes;
  FakeTray tray;
  varnik::CVarnikApp second(shell_test::DesktopLoop(), boxes, platform::SystemClock(),
                            platform::CreateSerialDevice(), varnik::DesktopParts{&tray, &dialogs_, nullptr});
  EXPECT_FALSE(second.InitInstance());
  ASSERT_GE(boxes.boxes.count(), 1u);
  EXPECT_EQ(boxes.boxes.boxes().back().text, ui_expected::kAlreadyRunning);
  second.ExitInstance();
  EXPECT_FALSE(tray.shown);
  varnik_pos_reader* reader = varnik_pos_reader_new();
  int flag = -1;
  EXPECT_EQ(varnik_pos_read_flag(reader, &flag), VARNIK_POS_ENOAREA);
  varnik_pos_reader_free(reader);
  // The first agent goes on.
  EXPECT_TRUE(std::filesystem::exists(dir_.File("run/Varnik")));
  EXPECT_TRUE(app_->view().port().IsOpen());
}

}  // namespace

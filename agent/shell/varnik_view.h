// The agent's view: the handlers the main window's messages and commands
// reach (the terminal's bytes, the POS requests, a lost line, Port Init,
// Port Setting, Configure), over the parts AgentParts owns and wires.
// Everything here runs on the main thread (the watch thread and the
// reporter thread have their own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/resume_timer.h"
#include "engines/pos_channel.h"
#include "engines/terminal_machine.h"
#include "link/terminal_port.h"
#include "network/nms_reporter.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/main_loop.h"
#include "platform/message_queue.h"
#include "rurivo/shared.h"
#include "shell/line_loss.h"
#include "shell/port_initializer.h"
#include "shell/view_settings.h"
#include "stores/settings_store.h"

namespace varnik {

class CPortSettingDlg;

// The reply reader's pause ends on a timer of the main loop, which posts the
// terminal byte notification again; the main thread never sleeps for it.
class LoopResumeTimer final : public IResumeTimer {
 public:
  LoopResumeTimer(platform::IMainLoop& loop, platform::IMessagePoster& window)
      : m_Loop(loop), m_Window(window) {}
  ~LoopResumeTimer() override { m_Loop.StopTimer(m_Armed); }
  LoopResumeTimer(const LoopResumeTimer&) = delete;
  LoopResumeTimer& operator=(const LoopResumeTimer&) = delete;

  void ResumeAfter(std::uint32_t milliseconds) override {
    m_Loop.StopTimer(m_Armed);
    m_Armed = m_Loop.StartTimer(milliseconds, [this] {
      m_Armed = 0;
      m_Window.Post({rurivo::kWmTerminalData, 0, 0});
    });
  }

 private:
  platform::IMainLoop& m_Loop;
  platform::IMessagePoster& m_Window;
  platform::IMainLoop::TimerId m_Armed = 0;
};

// What the view works on: the parts AgentParts owns.
struct ViewParts {
  platform::IClock& clock;
  ViewSettings& settings;
  CTerminalPort& port;
  TerminalMachine& machine;
  PosChannel& channel;
  PortInitializer& port_init;
  NmsReporter& nms_reporter;
  int& nms_started;
  LineLoss& line_loss;
};

class CVarnikView final {
 public:
  explicit CVarnikView(const ViewParts& parts);
  ~CVarnikView();
  CVarnikView(const CVarnikView&) = delete;
  CVarnikView& operator=(const CVarnikView&) = delete;

  // First display: the watch thread's notifications go to `window` from now,
  // and the view's timers run on `loop`.
  void OnInitialUpdate(platform::IMessagePoster& window, platform::IMainLoop& loop);
  // The window goes: nothing is posted to it, and no timer of the view runs.
  void Destroy();

  // The watch thread's notification (WM_USER+1).
  void OnTerminalData();
  // The "Port Init" command (1000).
  void OnPortInit();
  // The dialogs of the desktop (null: none, as headless). The commands
  // "Port Setting" and "Configure" need them.
  void SetDialogs(platform::IDialogRunner* dialogs) { m_Dialogs = dialogs; }
  // "Port Setting" (32771): the settings dialog; OK copies its settings into
  // the view and changes nothing else.
  void OnPortSetting();
  // "Configure" (32772): the settings dialog with the port closed and the
  // NMS reporter stopped while it is up; afterwards, OK or Cancel, the port
  // initialisation runs again.
  void OnConfigure();
  // The terminal answered (the probe, or bytes for the view).
  void NoteTerminalAnswer();
  // When the terminal last answered; false when it has not since start-up.
  bool last_answer(platform::LocalTime& when) const;
  std::int64_t OnCopyData(std::uint64_t wparam, const std::uint8_t* bytes, std::size_t n);
  std::int64_t OnSpMsg(std::uint64_t wparam, std::int64_t lparam);
  // The watch thread's notice that the device went away (kWmLineLost).
  void OnLineLost(std::uint64_t wparam, std::int64_t lparam);

  const Settings& settings() const { return m_Settings.settings(); }
  CTerminalPort& port() { return m_Port; }
  int nms_started() const { return m_NmsStarted; }

 private:
  // Copies the dialog's ten settings into the view's.
  void TakeSettings(const CPortSettingDlg& dialog);

  platform::IClock& m_Clock;
  ViewSettings& m_Settings;
  CTerminalPort& m_Port;
  TerminalMachine& m_Machine;
  PosChannel& m_Channel;
  PortInitializer& m_PortInit;
  NmsReporter& m_NmsReporter;
  int& m_NmsStarted;
  LineLoss& m_LineLoss;

  std::unique_ptr<LoopResumeTimer> m_Resume;
  platform::IDialogRunner* m_Dialogs = nullptr;
  bool m_Answered = false;
  platform::LocalTime m_LastAnswer{};
};

}  // namespace varnik

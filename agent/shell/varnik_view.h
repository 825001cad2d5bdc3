// The agent's central object: it owns the settings, the terminal port, the
// terminal session with its engines, the shared areas, the VAN connection
// and the NMS reporter, and wires them together. Everything here runs on the
// main thread (the watch thread and the reporter thread have their own).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/log_writer.h"
#include "core/resume_timer.h"
#include "core/settings_port.h"
#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "engines/pos_channel.h"
#include "engines/pos_reply_reader.h"
#include "engines/terminal_machine.h"
#include "link/terminal_port.h"
#include "network/nms_reporter.h"
#include "network/van_relay.h"
#include "network/van_transport.h"
#include "platform/clock.h"
#include "platform/device_watch.h"
#include "platform/dialog.h"
#include "platform/main_loop.h"
#include "platform/message_queue.h"
#include "platform/notifier.h"
#include "shell/port_initializer.h"
#include "stores/install_folder_files.h"
#include "stores/settings_store.h"
#include "stores/shared_areas.h"

namespace varnik {

class CPortSettingDlg;

// The terminal port as the engines write to it.
class PortWriter final : public ITerminalWriter {
 public:
  explicit PortWriter(CTerminalPort& port) : m_Port(port) {}
  int Write(const std::uint8_t* bytes, int count) override { return m_Port.Write(bytes, count); }
  void Purge() override { m_Port.Purge(); }

 private:
  CTerminalPort& m_Port;
};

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

class CVarnikView final : public ISettingsStore, public ILogWriter {
 public:
  // How often a lost line's device is tried again when nothing announced it.
  static constexpr std::uint32_t kReopenRetryMs = 2000;

  // `probe_clock` times the port initialisation's pauses (null: `clock`):
  // the desktop's lets the display paint meanwhile.
  CVarnikView(platform::INotifier& notifier, platform::IClock& clock,
              std::unique_ptr<platform::ISerialDevice> device, platform::IClock* probe_clock = nullptr);
  ~CVarnikView() override;
  CVarnikView(const CVarnikView&) = delete;
  CVarnikView& operator=(const CVarnikView&) = delete;

  // The view's construction after its members: the home folder, the
  // settings, the shared areas and the port initialisation. When the areas
  // cannot be made the outcome says so: the caller shows the message and
  // ends the agent with the error code.
  SharedAreas::Outcome Build();
  // The same in two steps, so that the tray icon can come between them:
  // the home folder, the settings and the shared areas, then the port
  // initialisation.
  SharedAreas::Outcome BuildState();
  void BuildPort();
  // First display: the watch thread's notifications go to `window` from now,
  // and the view's timers run on `loop`.
  void OnInitialUpdate(platform::IMessagePoster& window, platform::IMainLoop& loop);
  // Unmaps and closes the answer area, then the flag area.
  void Destroy();

  // The watch thread's notification (WM_USER+1).
  void OnTerminalData();
  // The "Port Init" command (1000).
  void OnPortInit();
  // The dialogs of the desktop (null: none, as headless). The commands
  // "Port Setting" and "Configure" need them.
  void SetDialogs(platform::IDialogRunner* dialogs) { m_Dialogs = dialogs; }
  // Who is told how the search for the terminal goes (null: nobody).
  void SetPortInitProgress(IPortInitProgress* progress) { m_PortInit.SetProgress(progress); }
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
  // True from a lost line until the port is open again.
  bool line_lost() const { return m_LineLost; }

  int LoadSettings() override;
  int SaveSettings() override;
  // The daily log, from any thread (message boxes of the watch thread too):
  // it uses its own copy of the home folder, taken on the main thread after
  // each load of the settings.
  int WriteLog(std::string_view text) override;

  const Settings& settings() const { return m_Settings; }
  const std::array<char, kHomeDirBytes>& home_dir() const { return m_HomeDir; }
  CTerminalPort& port() { return m_Port; }
  const TerminalSession& session() const { return m_Session; }
  int nms_started() const { return m_NmsStarted; }

 private:
  // A request that would wait for a line that is gone ends at once, as a
  // cancel ends it, instead of waiting for good.
  void EndRequestOnLostLine();
  void WatchForDevice();
  void TryReopen();
  void StopReopening();
  // Copies the dialog's ten settings into the view's.
  void TakeSettings(const CPortSettingDlg& dialog);
  // LoadSettings, also saying which field of the record read is not sound.
  int LoadViewSettings(std::optional<SettingsField>* unsound);
  // Tells the user (a box, and the log) that the settings record is not
  // sound, naming the field.
  void ReportUnsoundSettings(SettingsField field);

  platform::INotifier& m_Notifier;
  platform::IClock& m_Clock;
  std::array<char, kHomeDirBytes> m_HomeDir{};
  Settings m_Settings;
  CTerminalPort m_Port;
  PortWriter m_Writer;
  TerminalSession m_Session;
  SharedAreas m_Areas;
  InstallFolderFiles m_Files;
  VanTransport m_Transport;
  VanRelay m_Relay;
  NmsReporter m_NmsReporter;
  int m_NmsStarted = 0;
  std::mutex m_LogLock;
  std::array<char, kHomeDirBytes> m_LogHome{};
  PosReplyReader m_Reader;
  TerminalMachine m_Machine;
  PosChannel m_Channel;
  PortInitializer m_PortInit;

  platform::IMainLoop* m_Loop = nullptr;
  std::unique_ptr<LoopResumeTimer> m_Resume;
  bool m_LineLost = false;
  std::string m_LostPort;
  std::uint16_t m_LostPortId = 0;
  platform::DeviceWatch m_DeviceWatch;
  platform::IMainLoop::TimerId m_ReopenTimer = 0;
  platform::IDialogRunner* m_Dialogs = nullptr;
  bool m_Answered = false;
  platform::LocalTime m_LastAnswer{};
};

}  // namespace varnik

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
  explicit PortWriter(CTerminalPort& port) : port_(port) {}
  int Write(const std::uint8_t* bytes, int count) override { return port_.Write(bytes, count); }
  void Purge() override { port_.Purge(); }

 private:
  CTerminalPort& port_;
};

// The reply reader's pause ends on a timer of the main loop, which posts the
// terminal byte notification again; the main thread never sleeps for it.
class LoopResumeTimer final : public IResumeTimer {
 public:
  LoopResumeTimer(platform::IMainLoop& loop, platform::IMessagePoster& window)
      : loop_(loop), window_(window) {}
  ~LoopResumeTimer() override { loop_.StopTimer(armed_); }
  LoopResumeTimer(const LoopResumeTimer&) = delete;
  LoopResumeTimer& operator=(const LoopResumeTimer&) = delete;

  void ResumeAfter(std::uint32_t milliseconds) override {
    loop_.StopTimer(armed_);
    armed_ = loop_.StartTimer(milliseconds, [this] {
      armed_ = 0;
      window_.Post({rurivo::kWmTerminalData, 0, 0});
    });
  }

 private:
  platform::IMainLoop& loop_;
  platform::IMessagePoster& window_;
  platform::IMainLoop::TimerId armed_ = 0;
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
  void SetDialogs(platform::IDialogRunner* dialogs) { dialogs_ = dialogs; }
  // Who is told how the search for the terminal goes (null: nobody).
  void SetPortInitProgress(IPortInitProgress* progress) { port_init_.SetProgress(progress); }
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
  bool line_lost() const { return line_lost_; }

  int LoadSettings() override;
  int SaveSettings() override;
  // The daily log, from any thread (message boxes of the watch thread too):
  // it uses its own copy of the home folder, taken on the main thread after
  // each load of the settings.
  int WriteLog(std::string_view text) override;

  const Settings& settings() const { return settings_; }
  const std::array<char, kHomeDirBytes>& home_dir() const { return m_HomeDir; }
  CTerminalPort& port() { return m_Port; }
  const TerminalSession& session() const { return session_; }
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

  platform::INotifier& notifier_;
  platform::IClock& clock_;
  std::array<char, kHomeDirBytes> m_HomeDir{};
  Settings settings_;
  CTerminalPort m_Port;
  PortWriter writer_;
  TerminalSession session_;
  SharedAreas areas_;
  InstallFolderFiles files_;
  VanTransport transport_;
  VanRelay relay_;
  NmsReporter m_NmsReporter;
  int m_NmsStarted = 0;
  std::mutex log_lock_;
  std::array<char, kHomeDirBytes> log_home_{};
  PosReplyReader reader_;
  TerminalMachine machine_;
  PosChannel channel_;
  PortInitializer port_init_;

  platform::IMainLoop* loop_ = nullptr;
  std::unique_ptr<LoopResumeTimer> resume_;
  bool line_lost_ = false;
  std::string lost_port_;
  std::uint16_t lost_port_id_ = 0;
  platform::DeviceWatch device_watch_;
  platform::IMainLoop::TimerId reopen_timer_ = 0;
  platform::IDialogRunner* dialogs_ = nullptr;
  bool answered_ = false;
  platform::LocalTime last_answer_{};
};

}  // namespace varnik

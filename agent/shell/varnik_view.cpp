#include "shell/varnik_view.h"

#include <cstring>

#include "core/notify.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"
#include "ui/port_setting_dlg.h"

namespace varnik {

CVarnikView::CVarnikView(platform::INotifier& notifier, platform::IClock& clock,
                         std::unique_ptr<platform::ISerialDevice> device, platform::IClock* probe_clock)
    : notifier_(notifier),
      clock_(clock),
      m_Port(std::move(device), notifier),
      writer_(m_Port),
      areas_(platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName)),
      files_(platform::InstallFolder()),
      transport_(m_HomeDir, notifier),
      relay_(session_, writer_, settings_, *this, transport_),
      m_NmsReporter(clock, m_HomeDir),
      reader_(session_, m_Port.m_QueueRead, writer_, areas_, files_, clock, notifier),
      machine_(session_, m_Port.m_QueueRead, writer_, areas_, relay_, reader_, clock, nullptr),
      channel_(session_, reader_, m_Port.m_QueueRead, writer_, areas_, files_),
      port_init_(m_Port, settings_, *this, session_, probe_clock != nullptr ? *probe_clock : clock, notifier,
                 m_NmsReporter, m_NmsStarted) {
  m_NmsStarted = 0;
  session_.ResetSession();
}

CVarnikView::~CVarnikView() { Destroy(); }

SharedAreas::Outcome CVarnikView::Build() {
  SharedAreas::Outcome areas = BuildState();
  if (areas.ok) BuildPort();
  return areas;
}

SharedAreas::Outcome CVarnikView::BuildState() {
  EstablishHomeDir(m_HomeDir, notifier_);
  std::optional<SettingsField> unsound;
  LoadViewSettings(&unsound);
  areas_.SetLog(this);
  files_.SetLog(this);
  channel_.SetLog(this);
  // Before the agent's first write: what writers killed in the middle of a
  // write left (card data, maybe) goes now.
  RemoveLeftoverTemporaries(platform::InstallFolder(),
                            std::string_view(m_HomeDir.data(), strnlen(m_HomeDir.data(), m_HomeDir.size())),
                            this);
  SharedAreas::Outcome areas = areas_.CreateSharedAreas();
  // Said once, at start-up: a record read as port 0 would leave the agent
  // without its terminal, and every POS request with it, without a word.
  if (areas.ok && unsound) ReportUnsoundSettings(*unsound);
  return areas;
}

void CVarnikView::ReportUnsoundSettings(SettingsField field) {
  std::string message = UnusableRecordMessage(field);
  ShowAgentMessage(notifier_, message);
  // One line in the log, as the box's lines joined.
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  WriteLog(message);
}

void CVarnikView::BuildPort() { port_init_.OnPortInit(); }

void CVarnikView::OnTerminalData() {
  if (m_Port.m_QueueRead.Count() > 0) NoteTerminalAnswer();
  machine_.OnTerminalData();
}

void CVarnikView::NoteTerminalAnswer() {
  last_answer_ = clock_.Now();
  answered_ = true;
}

bool CVarnikView::last_answer(platform::LocalTime& when) const {
  if (answered_) when = last_answer_;
  return answered_;
}

void CVarnikView::TakeSettings(const CPortSettingDlg& dialog) { settings_ = dialog.settings(); }

void CVarnikView::OnPortSetting() {
  if (dialogs_ == nullptr) return;
  CPortSettingDlg dialog(m_HomeDir);
  if (dialogs_->RunModal(CPortSettingDlg::Template(), dialog) == platform::kIdOk) TakeSettings(dialog);
}

void CVarnikView::OnConfigure() {
  if (dialogs_ == nullptr) return;
  CPortSettingDlg dialog(m_HomeDir);
  // No reopening of a lost line behind the dialog's back either.
  StopReopening();
  m_Port.Close();
  m_NmsStarted = 0;
  m_NmsReporter.Stop();
  const int result = dialogs_->RunModal(CPortSettingDlg::Template(), dialog);
  if (result == platform::kIdOk) TakeSettings(dialog);
  // A dialog that the agent's end took down leaves the port closed: the
  // agent is going, there is nothing to probe for.
  if (result == platform::kDialogEnded) return;
  OnPortInit();
}

void CVarnikView::OnInitialUpdate(platform::IMessagePoster& window, platform::IMainLoop& loop) {
  loop_ = &loop;
  resume_ = std::make_unique<LoopResumeTimer>(loop, window);
  machine_.SetResumeTimer(resume_.get());
  machine_.SetSelfPoster(&window);
  m_Port.SetNotifyTarget(&window);
  // Bytes that came while there was no window to tell are handled now,
  // rather than when the terminal next sends something.
  if (m_Port.m_QueueRead.Count() > 0) window.Post({rurivo::kWmTerminalData, m_Port.PortId(), 0});
}

void CVarnikView::Destroy() {
  m_Port.SetNotifyTarget(nullptr);
  machine_.SetSelfPoster(nullptr);
  machine_.SetResumeTimer(nullptr);
  StopReopening();
  resume_.reset();
  areas_.Release();
}

void CVarnikView::OnPortInit() {
  // The port initialisation decides anew which port is the terminal's.
  StopReopening();
  line_lost_ = false;
  port_init_.OnPortInit();
}

std::int64_t CVarnikView::OnCopyData(std::uint64_t wparam, const std::uint8_t* bytes, std::size_t n) {
  const std::int64_t result = channel_.OnCopyData(wparam, bytes, n);
  EndRequestOnLostLine();
  return result;
}

std::int64_t CVarnikView::OnSpMsg(std::uint64_t wparam, std::int64_t lparam) {
  const std::int64_t result = channel_.OnSpMsg(wparam, lparam);
  EndRequestOnLostLine();
  return result;
}

void CVarnikView::EndRequestOnLostLine() {
  if (line_lost_ && session_.m_PosActive == 1) channel_.EndAsCancelled();
}

void CVarnikView::OnLineLost(std::uint64_t wparam, std::int64_t lparam) {
  // A notice about an earlier opening, or a port that is open again, is old.
  if (static_cast<std::uint32_t>(lparam) != m_Port.opening() || m_Port.IsOpen() || line_lost_) return;
  line_lost_ = true;
  lost_port_ = m_Port.PortName();
  lost_port_id_ = static_cast<std::uint16_t>(wparam);
  WriteLog(lost_port_ + ": the terminal's line is gone; it is opened again when the device comes back");
  // The pending request ends as a cancel ends it; a network transaction of
  // the terminal's ends with its connection.
  if (session_.m_PosActive == 1) {
    channel_.EndAsCancelled();
  } else {
    relay_.CloseVanConnection();
  }
  m_Port.Close();
  WatchForDevice();
}

// The device's folder wakes us when it comes back; a slow timer covers a
// device that comes back without a change there (or a folder that cannot be
// watched). Neither spins.
void CVarnikView::WatchForDevice() {
  if (loop_ == nullptr) return;
  if (!device_watch_.watching()) {
    device_watch_.Start(lost_port_, *loop_, [this] {
      // Opened from a timer, not from inside the watch's own handler.
      loop_->StopTimer(reopen_timer_);
      reopen_timer_ = loop_->StartTimer(0, [this] { TryReopen(); });
    });
  }
  loop_->StopTimer(reopen_timer_);
  reopen_timer_ = loop_->StartTimer(kReopenRetryMs, [this] { TryReopen(); });
}

void CVarnikView::TryReopen() {
  reopen_timer_ = 0;
  if (!line_lost_) return;
  if (m_Port.Open(lost_port_, kTerminalSpeed, lost_port_id_, 1) != 1) {
    WatchForDevice();
    return;
  }
  StopReopening();
  line_lost_ = false;
  WriteLog(lost_port_ + ": the terminal's line is back");
}

void CVarnikView::StopReopening() {
  device_watch_.Stop();
  if (loop_ != nullptr) loop_->StopTimer(reopen_timer_);
  reopen_timer_ = 0;
}

int CVarnikView::LoadSettings() { return LoadViewSettings(nullptr); }

int CVarnikView::LoadViewSettings(std::optional<SettingsField>* unsound) {
  const int loaded = SettingsStore::LoadSettings(m_HomeDir, RecordReader::kView, settings_, unsound);
  std::lock_guard<std::mutex> guard(log_lock_);
  log_home_ = m_HomeDir;
  return loaded;
}

int CVarnikView::WriteLog(std::string_view text) {
  std::array<char, kHomeDirBytes> home{};
  {
    std::lock_guard<std::mutex> guard(log_lock_);
    home = log_home_;
  }
  return WriteDailyLog(clock_, home, text);
}

int CVarnikView::SaveSettings() { return SettingsStore::SaveSettings(m_HomeDir, settings_, &notifier_); }

}  // namespace varnik

#include "shell/varnik_view.h"

#include <cstring>

#include "core/notify.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"
#include "ui/port_setting_dlg.h"

namespace varnik {

CVarnikView::CVarnikView(platform::INotifier& notifier, platform::IClock& clock,
                         std::unique_ptr<platform::ISerialDevice> device, platform::IClock* probe_clock)
    : m_Notifier(notifier),
      m_Clock(clock),
      m_Port(std::move(device), notifier),
      m_Writer(m_Port),
      m_Areas(platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName)),
      m_Files(platform::InstallFolder()),
      m_Transport(m_HomeDir, notifier),
      m_Relay(m_Session, m_Writer, m_Settings, *this, m_Transport),
      m_NmsReporter(clock, m_HomeDir),
      m_Reader(m_Session, m_Port.m_QueueRead, m_Writer, m_Areas, m_Files, clock, notifier),
      m_Machine(m_Session, m_Port.m_QueueRead, m_Writer, m_Areas, m_Relay, m_Reader, clock, nullptr),
      m_Channel(m_Session, m_Reader, m_Port.m_QueueRead, m_Writer, m_Areas, m_Files),
      m_PortInit(m_Port, m_Settings, *this, m_Session, probe_clock != nullptr ? *probe_clock : clock,
                 notifier, m_NmsReporter, m_NmsStarted) {
  m_NmsStarted = 0;
  m_Session.ResetSession();
}

CVarnikView::~CVarnikView() { Destroy(); }

SharedAreas::Outcome CVarnikView::Build() {
  SharedAreas::Outcome areas = BuildState();
  if (areas.ok) BuildPort();
  return areas;
}

SharedAreas::Outcome CVarnikView::BuildState() {
  EstablishHomeDir(m_HomeDir, m_Notifier);
  std::optional<SettingsField> unsound;
  LoadViewSettings(&unsound);
  m_Areas.SetLog(this);
  m_Files.SetLog(this);
  m_Channel.SetLog(this);
  // Before the agent's first write: what writers killed in the middle of a
  // write left (card data, maybe) goes now.
  RemoveLeftoverTemporaries(platform::InstallFolder(),
                            std::string_view(m_HomeDir.data(), strnlen(m_HomeDir.data(), m_HomeDir.size())),
                            this);
  SharedAreas::Outcome areas = m_Areas.CreateSharedAreas();
  // Said once, at start-up: a record read as port 0 would leave the agent
  // without its terminal, and every POS request with it, without a word.
  if (areas.ok && unsound) ReportUnsoundSettings(*unsound);
  return areas;
}

void CVarnikView::ReportUnsoundSettings(SettingsField field) {
  std::string message = UnusableRecordMessage(field);
  ShowAgentMessage(m_Notifier, message);
  // One line in the log, as the box's lines joined.
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  WriteLog(message);
}

void CVarnikView::BuildPort() { m_PortInit.OnPortInit(); }

void CVarnikView::OnTerminalData() {
  if (m_Port.m_QueueRead.Count() > 0) NoteTerminalAnswer();
  m_Machine.OnTerminalData();
}

void CVarnikView::NoteTerminalAnswer() {
  m_LastAnswer = m_Clock.Now();
  m_Answered = true;
}

bool CVarnikView::last_answer(platform::LocalTime& when) const {
  if (m_Answered) when = m_LastAnswer;
  return m_Answered;
}

void CVarnikView::TakeSettings(const CPortSettingDlg& dialog) { m_Settings = dialog.settings(); }

void CVarnikView::OnPortSetting() {
  if (m_Dialogs == nullptr) return;
  CPortSettingDlg dialog(m_HomeDir);
  if (m_Dialogs->RunModal(CPortSettingDlg::Template(), dialog) == platform::kIdOk) TakeSettings(dialog);
}

void CVarnikView::OnConfigure() {
  if (m_Dialogs == nullptr) return;
  CPortSettingDlg dialog(m_HomeDir);
  // No reopening of a lost line behind the dialog's back either.
  StopReopening();
  m_Port.Close();
  m_NmsStarted = 0;
  m_NmsReporter.Stop();
  const int result = m_Dialogs->RunModal(CPortSettingDlg::Template(), dialog);
  if (result == platform::kIdOk) TakeSettings(dialog);
  // A dialog that the agent's end took down leaves the port closed: the
  // agent is going, there is nothing to probe for.
  if (result == platform::kDialogEnded) return;
  OnPortInit();
}

void CVarnikView::OnInitialUpdate(platform::IMessagePoster& window, platform::IMainLoop& loop) {
  m_Loop = &loop;
  m_Resume = std::make_unique<LoopResumeTimer>(loop, window);
  m_Machine.SetResumeTimer(m_Resume.get());
  m_Machine.SetSelfPoster(&window);
  m_Port.SetNotifyTarget(&window);
  // Bytes that came while there was no window to tell are handled now,
  // rather than when the terminal next sends something.
  if (m_Port.m_QueueRead.Count() > 0) window.Post({rurivo::kWmTerminalData, m_Port.PortId(), 0});
}

void CVarnikView::Destroy() {
  m_Port.SetNotifyTarget(nullptr);
  m_Machine.SetSelfPoster(nullptr);
  m_Machine.SetResumeTimer(nullptr);
  StopReopening();
  m_Resume.reset();
  m_Areas.Release();
}

void CVarnikView::OnPortInit() {
  // The port initialisation decides anew which port is the terminal's.
  StopReopening();
  m_LineLost = false;
  m_PortInit.OnPortInit();
}

std::int64_t CVarnikView::OnCopyData(std::uint64_t wparam, const std::uint8_t* bytes, std::size_t n) {
  const std::int64_t result = m_Channel.OnCopyData(wparam, bytes, n);
  EndRequestOnLostLine();
  return result;
}

std::int64_t CVarnikView::OnSpMsg(std::uint64_t wparam, std::int64_t lparam) {
  const std::int64_t result = m_Channel.OnSpMsg(wparam, lparam);
  EndRequestOnLostLine();
  return result;
}

void CVarnikView::EndRequestOnLostLine() {
  if (m_LineLost && m_Session.pos().pos_active() == 1) m_Channel.EndAsCancelled();
}

void CVarnikView::OnLineLost(std::uint64_t wparam, std::int64_t lparam) {
  // A notice about an earlier opening, or a port that is open again, is old.
  if (static_cast<std::uint32_t>(lparam) != m_Port.opening() || m_Port.IsOpen() || m_LineLost) return;
  m_LineLost = true;
  m_LostPort = m_Port.PortName();
  m_LostPortId = static_cast<std::uint16_t>(wparam);
  WriteLog(m_LostPort + ": the terminal's line is gone; it is opened again when the device comes back");
  // The pending request ends as a cancel ends it; a network transaction of
  // the terminal's ends with its connection.
  if (m_Session.pos().pos_active() == 1) {
    m_Channel.EndAsCancelled();
  } else {
    m_Relay.CloseVanConnection();
  }
  m_Port.Close();
  WatchForDevice();
}

// The device's folder wakes us when it comes back; a slow timer covers a
// device that comes back without a change there (or a folder that cannot be
// watched). Neither spins.
void CVarnikView::WatchForDevice() {
  if (m_Loop == nullptr) return;
  if (!m_DeviceWatch.watching()) {
    m_DeviceWatch.Start(m_LostPort, *m_Loop, [this] {
      // Opened from a timer, not from inside the watch's own handler.
      m_Loop->StopTimer(m_ReopenTimer);
      m_ReopenTimer = m_Loop->StartTimer(0, [this] { TryReopen(); });
    });
  }
  m_Loop->StopTimer(m_ReopenTimer);
  m_ReopenTimer = m_Loop->StartTimer(kReopenRetryMs, [this] { TryReopen(); });
}

void CVarnikView::TryReopen() {
  m_ReopenTimer = 0;
  if (!m_LineLost) return;
  if (m_Port.Open(m_LostPort, kTerminalSpeed, m_LostPortId, 1) != 1) {
    WatchForDevice();
    return;
  }
  StopReopening();
  m_LineLost = false;
  WriteLog(m_LostPort + ": the terminal's line is back");
}

void CVarnikView::StopReopening() {
  m_DeviceWatch.Stop();
  if (m_Loop != nullptr) m_Loop->StopTimer(m_ReopenTimer);
  m_ReopenTimer = 0;
}

int CVarnikView::LoadSettings() { return LoadViewSettings(nullptr); }

int CVarnikView::LoadViewSettings(std::optional<SettingsField>* unsound) {
  const int loaded = SettingsStore::LoadSettings(m_HomeDir, RecordReader::kView, m_Settings, unsound);
  std::lock_guard<std::mutex> guard(m_LogLock);
  m_LogHome = m_HomeDir;
  return loaded;
}

int CVarnikView::WriteLog(std::string_view text) {
  std::array<char, kHomeDirBytes> home{};
  {
    std::lock_guard<std::mutex> guard(m_LogLock);
    home = m_LogHome;
  }
  return WriteDailyLog(m_Clock, home, text);
}

int CVarnikView::SaveSettings() { return SettingsStore::SaveSettings(m_HomeDir, m_Settings, &m_Notifier); }

}  // namespace varnik

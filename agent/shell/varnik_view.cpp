#include "shell/varnik_view.h"

#include "ui/port_setting_dlg.h"

namespace varnik {

CVarnikView::CVarnikView(const ViewParts& parts)
    : m_Clock(parts.clock),
      m_Settings(parts.settings),
      m_Port(parts.port),
      m_Machine(parts.machine),
      m_Channel(parts.channel),
      m_PortInit(parts.port_init),
      m_NmsReporter(parts.nms_reporter),
      m_NmsStarted(parts.nms_started),
      m_LineLoss(parts.line_loss) {}

CVarnikView::~CVarnikView() { Destroy(); }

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

void CVarnikView::TakeSettings(const CPortSettingDlg& dialog) { m_Settings.settings() = dialog.settings(); }

void CVarnikView::OnPortSetting() {
  if (m_Dialogs == nullptr) return;
  CPortSettingDlg dialog(m_Settings.home_dir());
  if (m_Dialogs->RunModal(CPortSettingDlg::Template(), dialog) == platform::kIdOk) TakeSettings(dialog);
}

void CVarnikView::OnConfigure() {
  if (m_Dialogs == nullptr) return;
  CPortSettingDlg dialog(m_Settings.home_dir());
  // No reopening of a lost line behind the dialog's back either.
  m_LineLoss.StopReopening();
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
  m_LineLoss.SetLoop(&loop);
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
  m_LineLoss.StopReopening();
  m_Resume.reset();
}

void CVarnikView::OnPortInit() {
  // The port initialisation decides anew which port is the terminal's.
  m_LineLoss.Forget();
  m_PortInit.OnPortInit();
}

std::int64_t CVarnikView::OnCopyData(std::uint64_t wparam, const std::uint8_t* bytes, std::size_t n) {
  const std::int64_t result = m_Channel.OnCopyData(wparam, bytes, n);
  m_LineLoss.EndRequestOnLostLine();
  return result;
}

std::int64_t CVarnikView::OnSpMsg(std::uint64_t wparam, std::int64_t lparam) {
  const std::int64_t result = m_Channel.OnSpMsg(wparam, lparam);
  m_LineLoss.EndRequestOnLostLine();
  return result;
}

void CVarnikView::OnLineLost(std::uint64_t wparam, std::int64_t lparam) {
  m_LineLoss.OnLineLost(wparam, lparam);
}

}  // namespace varnik

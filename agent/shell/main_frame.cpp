#include "shell/main_frame.h"

#include <utility>

#include "rurivo/shared.h"
#include "texts/varnik_texts.h"
#include "ui/tray_status.h"

namespace varnik {
namespace {

TerminalStatus StatusOf(PortInitOutcome outcome) {
  switch (outcome) {
    case PortInitOutcome::kFound: return TerminalStatus::kFound;
    case PortInitOutcome::kConfiguredOpen: return TerminalStatus::kConfiguredOpen;
    case PortInitOutcome::kNoPort: return TerminalStatus::kNoPort;
    case PortInitOutcome::kNotConfigured: return TerminalStatus::kNotConfigured;
  }
  return TerminalStatus::kUnknown;
}

constexpr char kNoTrayHost[] =
    "no notification area (tray) on this desktop: the agent runs without its icon until one starts";

}  // namespace

CMainFrame::CMainFrame(CVarnikView& view, platform::IMainLoop& loop, platform::ITray* tray, IAppCommands* app,
                       ILogWriter& log)
    : m_View(view), m_Loop(loop), m_Tray(tray), m_App(app), m_Log(log), m_TrayIcon(tray) {}

CMainFrame::~CMainFrame() { Destroy(); }

int CMainFrame::OnCreate() {
  if (m_Tray == nullptr) return 0;  // headless: no desktop, no tray
  // The icon comes without an icon and gets icon 132 right afterwards.
  if (!m_TrayIcon.AddToTray({this, &m_TrayGate}, rurivo::kWmTrayNotify, text::kTrayTip, platform::kNoIcon,
                            kTrayIconId)) {
    return -1;
  }
  m_TrayIcon.SetTrayIcon(kTrayIconResource);
  if (!m_Tray->HostPresent()) m_Log.WriteLog(kNoTrayHost);
  return 0;
}

platform::WindowStatus CMainFrame::Create() {
  const platform::WindowStatus status = m_Window.Create(rurivo::kAgentWindowTitle, m_Loop, *this);
  if (status != platform::WindowStatus::kOk) return status;
  m_Loop.WatchReadable(m_Posted.wait_handle(), [this] { OnPosted(); });
  m_Serving = true;
  m_TrayGate.Open(true);
  return status;
}

void CMainFrame::Destroy() {
  m_TrayGate.Open(false);
  if (m_Serving) m_Loop.StopWatching(m_Posted.wait_handle());
  m_Serving = false;
  m_Window.Destroy();
  m_TrayIcon.RemoveFromTray();
}

void CMainFrame::OnPosted() {
  platform::WindowMessage message;
  while (m_Posted.Take(message)) {
    switch (message.message) {
      case rurivo::kWmTerminalData: m_View.OnTerminalData(); break;
      case kWmLineLost: m_View.OnLineLost(message.wparam, message.lparam); break;
      case rurivo::kWmTrayNotify: m_TrayIcon.HandleTrayMessage(message.wparam, message.lparam); break;
      default: break;  // WM_USER after the tray menu: nothing to do
    }
  }
}

template <typename Command>
void CMainFrame::InDialog(Command&& command) {
  if (m_Dialogs > 0) return;
  ++m_Dialogs;
  std::forward<Command>(command)();
  --m_Dialogs;
}

void CMainFrame::OnCommand(std::uint32_t command) {
  switch (command) {
    case rurivo::kCmdPortInit: m_View.OnPortInit(); return;
    case rurivo::kCmdPortSetting: InDialog([this] { m_View.OnPortSetting(); }); return;
    case rurivo::kCmdConfigure: InDialog([this] { m_View.OnConfigure(); }); return;
    case rurivo::kCmdAbout:
      if (m_App != nullptr) InDialog([this] { m_App->OnAppAbout(); });
      return;
    case rurivo::kCmdExit: m_Loop.Quit(0); return;
    default: return;
  }
}

std::int64_t CMainFrame::OnWindowMessage(const platform::WindowRequest& request) {
  switch (request.message) {
    case rurivo::kWmCopyData: return m_View.OnCopyData(request.wparam, request.data, request.size);
    case rurivo::kWmSpMsg: return m_View.OnSpMsg(request.wparam, request.lparam);
    case rurivo::kWmTerminalData: m_View.OnTerminalData(); return 0;
    case rurivo::kWmCommand: OnCommand(static_cast<std::uint32_t>(request.wparam & 0xFFFF)); return 0;
    case rurivo::kWmTrayNotify: return m_TrayIcon.HandleTrayMessage(request.wparam, request.lparam);
    default: return 0;  // the default processing
  }
}

void CMainFrame::OnSearchStarted() {
  m_TipStatus = static_cast<int>(TerminalStatus::kSearching);
  m_TipPort = 0;
  if (m_StatusFile == StatusFileState::kWritten) {
    m_TrayIcon.SetTrayTip(TrayTip(TerminalStatus::kSearching, 0).view());
  }
  const TrayBalloon balloon = TrayBalloonFor(TerminalStatus::kSearching, 0);
  m_TrayIcon.ShowBalloon(rurivo::kAgentWindowTitle, balloon.text.view(), balloon.milliseconds);
}

void CMainFrame::OnSearchEnded(PortInitOutcome outcome, int port) {
  if (outcome == PortInitOutcome::kFound) m_View.NoteTerminalAnswer();
  const TerminalStatus status = StatusOf(outcome);
  m_TipStatus = static_cast<int>(status);
  m_TipPort = port;
  if (m_StatusFile == StatusFileState::kWritten) m_TrayIcon.SetTrayTip(TrayTip(status, port).view());
  const TrayBalloon balloon = TrayBalloonFor(status, port);
  m_TrayIcon.ShowBalloon(rurivo::kAgentWindowTitle, balloon.text.view(), balloon.milliseconds);
}

bool CMainFrame::ShowStatusFileState(StatusFileState state) {
  m_StatusFile = state;
  if (m_Tray == nullptr) return false;
  const char* balloon = text::kStatusFileWritten;
  if (state == StatusFileState::kWritten) {
    m_TrayIcon.SetTrayTip(TrayTip(static_cast<TerminalStatus>(m_TipStatus), m_TipPort).view());
  } else {
    TrayTipText tip;
    tip.Append(text::kTrayTip);
    tip.Append("\n");
    const bool refusing = state == StatusFileState::kRefusing;
    tip.Append(refusing ? text::kTipStatusFileRefusing : text::kTipStatusFileAreasOnly);
    m_TrayIcon.SetTrayTip(tip.view());
    balloon = refusing ? text::kStatusFileRefusing : text::kStatusFileAreasOnly;
  }
  m_TrayIcon.ShowBalloon(rurivo::kAgentWindowTitle, balloon,
                         state == StatusFileState::kWritten ? kFoundBalloonMs : kTroubleBalloonMs);
  return true;
}

}  // namespace varnik

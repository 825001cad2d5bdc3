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
    : view_(view), loop_(loop), tray_(tray), app_(app), log_(log), m_TrayIcon(tray) {}

CMainFrame::~CMainFrame() { Destroy(); }

int CMainFrame::OnCreate() {
  if (tray_ == nullptr) return 0;  // headless: no desktop, no tray
  // The icon comes without an icon and gets icon 132 right afterwards.
  if (!m_TrayIcon.AddToTray({this, &tray_gate_}, rurivo::kWmTrayNotify, text::kTrayTip, platform::kNoIcon,
                            kTrayIconId)) {
    return -1;
  }
  m_TrayIcon.SetTrayIcon(kTrayIconResource);
  if (!tray_->HostPresent()) log_.WriteLog(kNoTrayHost);
  return 0;
}

platform::WindowStatus CMainFrame::Create() {
  const platform::WindowStatus status = window_.Create(rurivo::kAgentWindowTitle, loop_, *this);
  if (status != platform::WindowStatus::kOk) return status;
  loop_.WatchReadable(posted_.wait_handle(), [this] { OnPosted(); });
  serving_ = true;
  tray_gate_.Open(true);
  return status;
}

void CMainFrame::Destroy() {
  tray_gate_.Open(false);
  if (serving_) loop_.StopWatching(posted_.wait_handle());
  serving_ = false;
  window_.Destroy();
  m_TrayIcon.RemoveFromTray();
}

void CMainFrame::OnPosted() {
  platform::WindowMessage message;
  while (posted_.Take(message)) {
    switch (message.message) {
      case rurivo::kWmTerminalData: view_.OnTerminalData(); break;
      case kWmLineLost: view_.OnLineLost(message.wparam, message.lparam); break;
      case rurivo::kWmTrayNotify: m_TrayIcon.HandleTrayMessage(message.wparam, message.lparam); break;
      default: break;  // WM_USER after the tray menu: nothing to do
    }
  }
}

template <typename Command>
void CMainFrame::InDialog(Command&& command) {
  if (dialogs_ > 0) return;
  ++dialogs_;
  std::forward<Command>(command)();
  --dialogs_;
}

void CMainFrame::OnCommand(std::uint32_t command) {
  switch (command) {
    case rurivo::kCmdPortInit: view_.OnPortInit(); return;
    case rurivo::kCmdPortSetting: InDialog([this] { view_.OnPortSetting(); }); return;
    case rurivo::kCmdConfigure: InDialog([this] { view_.OnConfigure(); }); return;
    case rurivo::kCmdAbout:
      if (app_ != nullptr) InDialog([this] { app_->OnAppAbout(); });
      return;
    case rurivo::kCmdExit: loop_.Quit(0); return;
    default: return;
  }
}

std::int64_t CMainFrame::OnWindowMessage(const platform::WindowRequest& request) {
  switch (request.message) {
    case rurivo::kWmCopyData: return view_.OnCopyData(request.wparam, request.data, request.size);
    case rurivo::kWmSpMsg: return view_.OnSpMsg(request.wparam, request.lparam);
    case rurivo::kWmTerminalData: view_.OnTerminalData(); return 0;
    case rurivo::kWmCommand: OnCommand(static_cast<std::uint32_t>(request.wparam & 0xFFFF)); return 0;
    case rurivo::kWmTrayNotify: return m_TrayIcon.HandleTrayMessage(request.wparam, request.lparam);
    default: return 0;  // the default processing
  }
}

void CMainFrame::OnSearchStarted() {
  m_TrayIcon.SetTrayTip(TrayTip(TerminalStatus::kSearching, 0).view());
  const TrayBalloon balloon = TrayBalloonFor(TerminalStatus::kSearching, 0);
  m_TrayIcon.ShowBalloon(rurivo::kAgentWindowTitle, balloon.text.view(), balloon.milliseconds);
}

void CMainFrame::OnSearchEnded(PortInitOutcome outcome, int port) {
  if (outcome == PortInitOutcome::kFound) view_.NoteTerminalAnswer();
  const TerminalStatus status = StatusOf(outcome);
  m_TrayIcon.SetTrayTip(TrayTip(status, port).view());
  const TrayBalloon balloon = TrayBalloonFor(status, port);
  m_TrayIcon.ShowBalloon(rurivo::kAgentWindowTitle, balloon.text.view(), balloon.milliseconds);
}

}  // namespace varnik

#include "shell/main_frame.h"

#include "rurivo/shared.h"

namespace varnik {

CMainFrame::CMainFrame(CVarnikView& view, platform::IMainLoop& loop) : view_(view), loop_(loop) {}

CMainFrame::~CMainFrame() { Destroy(); }

platform::WindowStatus CMainFrame::Create() {
  const platform::WindowStatus status = window_.Create(rurivo::kAgentWindowTitle, loop_, *this);
  if (status != platform::WindowStatus::kOk) return status;
  loop_.WatchReadable(posted_.wait_handle(), [this] { OnPosted(); });
  return status;
}

void CMainFrame::Destroy() {
  loop_.StopWatching(posted_.wait_handle());
  window_.Destroy();
}

void CMainFrame::OnPosted() {
  platform::WindowMessage message;
  while (posted_.Take(message)) {
    if (message.message == rurivo::kWmTerminalData) view_.OnTerminalData();
    if (message.message == kWmLineLost) view_.OnLineLost(message.wparam, message.lparam);
  }
}

std::int64_t CMainFrame::OnWindowMessage(const platform::WindowRequest& request) {
  switch (request.message) {
    case rurivo::kWmCopyData:
      return view_.OnCopyData(request.wparam, request.data, request.size);
    case rurivo::kWmSpMsg:
      return view_.OnSpMsg(request.wparam, request.lparam);
    case rurivo::kWmTerminalData:
      view_.OnTerminalData();
      return 0;
    case rurivo::kWmCommand:
      switch (request.wparam & 0xFFFF) {
        case rurivo::kCmdPortInit:
          view_.OnPortInit();
          return 0;
        case rurivo::kCmdExit:
          loop_.Quit(0);
          return 0;
        default:
          // The settings dialog and the About box belong to the desktop.
          return 0;
      }
    default:
      return 0;  // the default processing
  }
}

}  // namespace varnik

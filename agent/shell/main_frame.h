// The agent's main window: the door POS programs find by the title
// "Varnik". It hands WM_COPYDATA, WM_SP_MSG and WM_COMMAND to the view, and
// the watch thread's posted notifications too. On the desktop it owns the
// tray icon: the icon's notification (WM_USER+10) comes here, and the tip
// says how the search for the terminal goes. The window itself is never
// shown: on Linux it is the window socket, and it has no status bar.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/log_writer.h"
#include "core/status_notice.h"
#include "platform/main_loop.h"
#include "platform/message_queue.h"
#include "platform/message_window.h"
#include "platform/tray.h"
#include "shell/port_initializer.h"
#include "shell/tray_icon.h"
#include "shell/varnik_view.h"

namespace varnik {

// The icon's identifier: the number of the tray menu too.
inline constexpr std::uint32_t kTrayIconId = 134;
inline constexpr int kTrayIconResource = 132;

// The commands that the application, not the view, handles.
class IAppCommands {
 public:
  virtual ~IAppCommands() = default;
  // The About box (57664).
  virtual void OnAppAbout() = 0;
};

class CMainFrame final : public platform::IWindowHandler, public IPortInitProgress {
 public:
  // `tray` is the desktop's notification area (null when headless); `log`
  // takes the one line that says when the desktop has no tray host.
  CMainFrame(CVarnikView& view, platform::IMainLoop& loop, platform::ITray* tray, IAppCommands* app,
             ILogWriter& log);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // The frame's own creation on the desktop: the tray icon with its tip and
  // icon 132. 0, or -1 when the icon cannot be added. Headless: nothing, 0.
  int OnCreate();
  // Makes the window and starts serving it, the posted messages and the
  // tray icon's notifications.
  platform::WindowStatus Create();
  // Stops serving, removes the window and the tray icon.
  void Destroy();

  std::int64_t OnWindowMessage(const platform::WindowRequest& request) override;

  // The search for the terminal, shown in the tray.
  void OnSearchStarted() override;
  void OnSearchEnded(PortInitOutcome outcome, int port) override;
  // The status file's trouble, shown in the tray: a balloon at each change,
  // and the tip's second line while it lasts (the terminal's line again
  // once it is over). False when there is no tray to show it in.
  bool ShowStatusFileState(StatusFileState state);

  platform::PostedMessageQueue& posted() { return m_Posted; }
  const platform::MessageWindow& window() const { return m_Window; }
  CTrayIcon& tray_icon() { return m_TrayIcon; }
  // A dialog of a command (About, Port Setting, Configure) is up.
  bool in_dialog() const { return m_Dialogs > 0; }

 private:
  // The tray's notifications reach the posted queue only while the frame
  // serves: a click made while the agent was still starting is dropped,
  // not handled late.
  class TrayGate final : public platform::IMessagePoster {
   public:
    explicit TrayGate(platform::IMessagePoster& to) : m_To(to) {}
    bool Post(const platform::WindowMessage& message) override { return m_Open.load() && m_To.Post(message); }
    void Open(bool open) { m_Open.store(open); }

   private:
    platform::IMessagePoster& m_To;
    std::atomic<bool> m_Open{false};
  };

  void OnPosted();
  void OnCommand(std::uint32_t command);
  // Runs a command that shows a dialog, one at a time: such a command asked
  // for while a dialog is up (from the tray, or by a POS program) does
  // nothing, so that dialogs never pile up inside each other's loops.
  template <typename Command>
  void InDialog(Command&& command);

  CVarnikView& m_View;
  platform::IMainLoop& m_Loop;
  platform::ITray* m_Tray;
  IAppCommands* m_App;
  ILogWriter& m_Log;
  platform::PostedMessageQueue m_Posted;
  TrayGate m_TrayGate{m_Posted};
  platform::MessageWindow m_Window;
  CTrayIcon m_TrayIcon;
  int m_Dialogs = 0;
  bool m_Serving = false;
  // The tip's second line as the terminal's search left it, and whether the
  // status file's trouble holds it meanwhile.
  int m_TipStatus = 0;  // a TerminalStatus
  int m_TipPort = 0;
  StatusFileState m_StatusFile = StatusFileState::kWritten;
};

}  // namespace varnik

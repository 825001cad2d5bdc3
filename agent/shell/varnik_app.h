// CVarnikApp: the agent's start-up, the single-instance check, the About
// command and the orderly shutdown. The same program runs on the desktop
// (the tray icon, the settings dialog, the About box, real message boxes)
// and headless (no desktop: message boxes on standard error and in the log).
#pragma once

#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/main_loop.h"
#include "platform/named_lock.h"
#include "platform/tray.h"
#include "shell/agent_parts.h"
#include "shell/logging_notifier.h"
#include "shell/main_frame.h"
#include "shell/varnik_doc.h"

namespace varnik {

// The program's version, as the About box shows it.
std::string_view ProgramVersion();

// What the desktop lends the agent; all null when it runs headless.
struct DesktopParts {
  platform::ITray* tray = nullptr;
  platform::IDialogRunner* dialogs = nullptr;
  platform::IClock* probe_clock = nullptr;  // the port initialisation's clock
};

class CVarnikApp final : public IAppCommands, public IStatusNotice {
 public:
  CVarnikApp(platform::IMainLoop& loop, ILoggingNotifier& notifier, platform::IClock& clock,
             std::unique_ptr<platform::ISerialDevice> device, const DesktopParts& desktop);
  ~CVarnikApp() override;
  CVarnikApp(const CVarnikApp&) = delete;
  CVarnikApp& operator=(const CVarnikApp&) = delete;

  // Start-up, in this order: the template (document, frame, view); the
  // view's state (home folder, settings, shared areas: areas that cannot be
  // made end the agent here); the frame's creation (the tray icon, so that
  // the tray can show the search); the port initialisation; the single-
  // instance mutex; the window POS programs find. True to run the loop;
  // false after its message when the agent must end (then call
  // ExitInstance).
  bool InitInstance();
  // Serves until the exit command or a termination signal.
  int Run();
  // The orderly shutdown: the view releases the answer area, then the flag
  // area; then the window and the tray icon go.
  void ExitInstance();

  // The About box (57664).
  void OnAppAbout() override;
  // The status file's trouble: on the desktop in the tray, headless (or
  // without a tray) as a message, which goes to standard error there. The
  // daily log, which may lie on the same failing disk, has its line from
  // the channel.
  void OnStatusFileState(StatusFileState state) override;

  CVarnikView& view() { return m_Parts.view(); }
  CMainFrame& frame() { return m_Frame; }
  const CSingleDocTemplate& doc_template() const { return m_Template; }
  const CVarnikDoc& document() const { return m_Document; }

 private:
  // One agent at a time: false (after the message) when another one runs.
  bool IsOnlyInstance();
  // The hidden main window, or the message of a window that cannot be made.
  bool CreateMainWindow();

  platform::IMainLoop& m_Loop;
  ILoggingNotifier& m_Notifier;
  DesktopParts m_Desktop;
  CSingleDocTemplate m_Template;
  CVarnikDoc m_Document;
  AgentParts m_Parts;
  CMainFrame m_Frame;
  platform::NamedLock m_Instance;
  bool m_Exited = false;
};

}  // namespace varnik

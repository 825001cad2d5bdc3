// The desktop form: the tray, the settings dialog, the About box and real
// message boxes, over the desktop's main loop (Qt Widgets on Linux, the
// Win32 message pump on Windows).
#include <memory>

#include "platform/clock.h"
#include "platform/desktop_loop.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/tray.h"
#include "program/run_agent.h"
#include "shell/painting_clock.h"
#include "texts/varnik_texts.h"

namespace varnik {

void RunDesktopAgent(int& argc, char** argv) {
  std::unique_ptr<platform::IDesktopLoop> loop = platform::CreateDesktopMainLoop(argc, argv);
  loop->WatchTerminationSignals([&loop] { loop->Quit(0); });
  // The boxes' buttons say what the dialogs' buttons say.
  platform::SetBoxButtonTexts(text::kButtonOk, text::kButtonCancel);
  std::unique_ptr<platform::INotifier> message_boxes = platform::CreateMessageBoxNotifier();
  std::unique_ptr<platform::ITray> tray = platform::CreateTray();
  std::unique_ptr<platform::IDialogRunner> dialogs = platform::CreateDialogRunner();
  MainThreadNotifier notifier(*message_boxes);
  PaintingClock probe_clock(platform::SystemClock(), *loop);
  RunAgent(*loop, notifier, DesktopParts{tray.get(), dialogs.get(), &probe_clock}, &notifier);
}

}  // namespace varnik

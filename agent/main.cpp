// varnik: the agent. It owns the card terminal's serial port, serves the POS
// side through its window, the shared areas and the status file, relays the
// terminal's network transactions to the VAN server, and reports to the NMS
// server that it is alive.
//
//   varnik [--headless]
//
// With a display it is a desktop program that lives in the tray; without one
// (or with --headless) it runs headless. It runs until it is told to end
// (SIGTERM, SIGINT, or the exit command of its tray menu).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/desktop_loop.h"
#include "platform/dialog.h"
#include "platform/main_loop.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/serial_device.h"
#include "platform/tray.h"
#include "shell/headless_notifier.h"
#include "shell/main_thread_notifier.h"
#include "shell/painting_clock.h"
#include "shell/varnik_app.h"

namespace {

int Usage(std::FILE* to, int status) {
  std::fprintf(to,
               "usage: varnik [--headless]\n"
               "The payment-terminal agent. With a display it lives in the tray (its menu:\n"
               "About..., Configure, and the exit command). Without a display, or with\n"
               "--headless, it runs headless: message boxes go to standard error and the\n"
               "daily log. It ends on SIGTERM or SIGINT too.\n");
  return status;
}

// Runs the agent until it is told to end; never returns.
[[noreturn]] void RunAgent(platform::IMainLoop& loop, varnik::ILoggingNotifier& notifier,
                           const varnik::DesktopParts& desktop, varnik::MainThreadNotifier* boxes) {
  varnik::CVarnikApp app(loop, notifier, platform::SystemClock(), platform::CreateSerialDevice(), desktop);
  if (!app.InitInstance()) {
    app.ExitInstance();
    platform::EndProcess(1);
  }
  // Boxes that other threads asked for are shown from now on.
  if (boxes != nullptr) boxes->Serve(&loop);
  const int exit_code = app.Run();
  if (boxes != nullptr) boxes->Serve(nullptr);
  app.ExitInstance();
  platform::EndProcess(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--headless") {
      headless = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") return Usage(stdout, 0);
    return Usage(stderr, 2);
  }
  if (!headless && !platform::DisplayAvailable()) headless = true;

  // The loop first: the termination signals must be blocked before the
  // watch and reporter threads start, so that only the loop receives them.
  if (headless) {
    std::unique_ptr<platform::IMainLoop> loop = platform::CreateHeadlessMainLoop(argc, argv);
    loop->WatchTerminationSignals([&loop] { loop->Quit(0); });
    varnik::HeadlessNotifier notifier;
    RunAgent(*loop, notifier, varnik::DesktopParts{}, nullptr);
  }

  std::unique_ptr<platform::IDesktopLoop> loop = platform::CreateDesktopMainLoop(argc, argv);
  loop->WatchTerminationSignals([&loop] { loop->Quit(0); });
  std::unique_ptr<platform::INotifier> message_boxes = platform::CreateMessageBoxNotifier();
  std::unique_ptr<platform::ITray> tray = platform::CreateTray();
  std::unique_ptr<platform::IDialogRunner> dialogs = platform::CreateDialogRunner();
  varnik::MainThreadNotifier notifier(*message_boxes);
  varnik::PaintingClock probe_clock(platform::SystemClock(), *loop);
  RunAgent(*loop, notifier, varnik::DesktopParts{tray.get(), dialogs.get(), &probe_clock}, &notifier);
}

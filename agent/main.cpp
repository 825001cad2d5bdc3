// varnik: the agent. It owns the card terminal's serial port, serves the POS
// side through its window, the shared areas and the status file, relays the
// terminal's network transactions to the VAN server, and reports to the NMS
// server that it is alive.
//
//   varnik [--headless]
//
// It runs until it is told to end (SIGTERM, SIGINT, or the exit command).
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/serial_device.h"
#include "rurivo/shared.h"
#include "shell/headless_notifier.h"
#include "shell/main_frame.h"
#include "shell/varnik_view.h"
#include "texts/varnik_texts.h"

namespace {

int Usage(std::FILE* to, int status) {
  std::fprintf(to,
               "usage: varnik [--headless]\n"
               "The payment-terminal agent. Without a display it runs headless: message\n"
               "boxes go to standard error and the daily log. It ends on SIGTERM or SIGINT.\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--headless") continue;
    if (arg == "-h" || arg == "--help") return Usage(stdout, 0);
    return Usage(stderr, 2);
  }

  // The loop first: the termination signals must be blocked before the
  // watch and reporter threads start, so that only the loop receives them.
  std::unique_ptr<platform::IMainLoop> loop = platform::CreateHeadlessMainLoop(argc, argv);
  loop->WatchTerminationSignals([&loop] { loop->Quit(0); });

  varnik::HeadlessNotifier notifier;
  varnik::CVarnikView view(notifier, platform::SystemClock(), platform::CreateSerialDevice());

  // The view's construction: home folder, settings, shared areas, port
  // initialisation. Areas that cannot be made end the agent at once.
  const varnik::SharedAreas::Outcome built = view.Build();
  if (!built.ok) {
    notifier.ShowMessage(built.message, rurivo::kAgentWindowTitle);
    platform::EndProcess(built.error);
  }
  notifier.SetLog(&view);

  // One agent at a time. The mutex is checked before the window is made:
  // the window's name is a unique resource on Linux, so an agent that is
  // still ending must be met by this message, as it would be on Windows.
  platform::NamedLock instance;
  if (instance.Acquire(varnik::text::kMutexName) == platform::NamedLockStatus::kAlreadyExists) {
    notifier.ShowMessage(varnik::text::kAlreadyRunning, rurivo::kAgentWindowTitle);
    view.Destroy();
    platform::EndProcess(1);
  }

  varnik::CMainFrame frame(view, *loop);
  if (frame.Create() != platform::WindowStatus::kOk) {
    notifier.ShowMessage(varnik::text::kEmptyDocumentFailed, rurivo::kAgentWindowTitle);
    view.Destroy();
    platform::EndProcess(1);
  }
  view.OnInitialUpdate(frame.posted(), *loop);

  const int exit_code = loop->Run();

  // Shutdown releases the areas, then the window. The port, the watch thread
  // and the reporter thread end with the process.
  view.Destroy();
  frame.Destroy();
  platform::EndProcess(exit_code);
}

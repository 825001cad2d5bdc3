#include "program/run_agent.h"

#include <memory>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial_device.h"
#include "shell/headless_notifier.h"

namespace varnik {

void RunAgent(platform::IMainLoop& loop, ILoggingNotifier& notifier, const DesktopParts& desktop,
              MainThreadNotifier* boxes) {
  CVarnikApp app(loop, notifier, platform::SystemClock(), platform::CreateSerialDevice(), desktop);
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

void RunHeadlessAgent(int& argc, char** argv) {
  // The loop first: the termination signals must be blocked before the
  // watch and reporter threads start, so that only the loop receives them.
  std::unique_ptr<platform::IMainLoop> loop = platform::CreateHeadlessMainLoop(argc, argv);
  loop->WatchTerminationSignals([&loop] { loop->Quit(0); });
  HeadlessNotifier notifier;
  RunAgent(*loop, notifier, DesktopParts{}, nullptr);
}

}  // namespace varnik

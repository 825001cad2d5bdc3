// The agent's two forms, headless and on the desktop, over the same
// CVarnikApp. On Linux they are two programs: `varnik` is the headless one
// and loads no toolkit; with a display it hands itself over to
// `varnik-desktop` beside it. On Windows one program holds both.
#pragma once

#include "platform/main_loop.h"
#include "shell/logging_notifier.h"
#include "shell/main_thread_notifier.h"
#include "shell/varnik_app.h"

namespace varnik {

// Runs the agent over `loop` until it is told to end; never returns.
// `boxes`, when given, shows from the main loop the message boxes that other
// threads ask for.
[[noreturn]] void RunAgent(platform::IMainLoop& loop, ILoggingNotifier& notifier, const DesktopParts& desktop,
                           MainThreadNotifier* boxes);

// Headless: message boxes on standard error and in the daily log.
[[noreturn]] void RunHeadlessAgent(int& argc, char** argv);

// On the desktop, in the tray. Returns only when the desktop program cannot
// be started; the caller then runs headless.
void RunDesktopAgent(int& argc, char** argv);

}  // namespace varnik

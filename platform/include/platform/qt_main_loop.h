// The main loop over Qt's event loop without a display, for programs whose
// parts need Qt's loop (the browser control's host, with Qt WebSockets), and
// over an application object that the caller made.
#pragma once

#include <memory>

#include "platform/main_loop.h"

class QCoreApplication;

namespace platform {

// `application` must outlive the loop.
std::unique_ptr<IMainLoop> CreateMainLoopOver(QCoreApplication& application);

// Over a QCoreApplication made here and owned by the loop (one per process),
// or over the application object that already exists. `argc` and `argv`
// must outlive the loop.
std::unique_ptr<IMainLoop> CreateQtMainLoop(int& argc, char** argv);

}  // namespace platform

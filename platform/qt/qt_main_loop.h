// The main loop over an application object that the caller made, for the
// desktop build (QApplication with the tray and dialogs). The headless build
// uses CreateHeadlessMainLoop, which makes its own QCoreApplication.
#pragma once

#include <memory>

#include "platform/main_loop.h"

class QCoreApplication;

namespace platform {

// `application` must outlive the loop.
std::unique_ptr<IMainLoop> CreateMainLoopOver(QCoreApplication& application);

}  // namespace platform

// The main loop of the desktop program: the main loop (main_loop.h) over an
// application that can show windows, the tray and dialogs (QApplication on
// Linux), with one more operation: letting the display paint while the main
// thread is busy with something that must not be interrupted.
#pragma once

#include <memory>

#include "platform/main_loop.h"

namespace platform {

class IDesktopLoop : public IMainLoop {
 public:
  // Waits `milliseconds` on the loop's thread while windows paint and the
  // window system's own events (mapping, docking into the tray, balloons)
  // are served, but delivers nothing else: no watched handle, no timer of
  // this loop and no user input (those wait until the pause is over).
  virtual void PaintFor(unsigned milliseconds) = 0;
};

// Whether the desktop program can show itself: the display named by the
// environment (DISPLAY) accepts a connection, or the program was told to
// draw without one (QT_QPA_PLATFORM=offscreen or minimal).
bool DisplayAvailable();

// The desktop loop; it makes and owns the application object (one per
// process). Call only when DisplayAvailable(). `argc` and `argv` must
// outlive the loop.
std::unique_ptr<IDesktopLoop> CreateDesktopMainLoop(int& argc, char** argv);

}  // namespace platform

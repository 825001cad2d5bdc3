// The main loop of a Windows program (main_loop.h, desktop_loop.h): the
// thread's own message pump. Everything it serves arrives as a window
// message to a message-only window of the loop, so that every modal loop of
// the thread (a dialog, a message box, a tray menu) serves it too, as the
// nested loops of the Linux desktop do:
//   - a watched handle is waited for by the system's thread pool
//     (RegisterWaitForSingleObject), which posts its readiness;
//   - a timer is a window timer (SetTimer);
//   - a request to end (the window asked to close, the session's end, a
//     console's Ctrl+C) is posted by whoever receives it.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/desktop_loop.h"

namespace platform::win32 {

class Win32MainLoop;

// The loop of this program (one per process), or null.
Win32MainLoop* CurrentLoop();

// Runs the thread's messages until `done` holds or the loop is told to
// quit, sending those of `dialog` through IsDialogMessageA (keyboard
// navigation of a modeless dialog run as a modal one). True when `done`
// ended it, false when the loop is quitting.
bool PumpUntil(Win32MainLoop& loop, HWND dialog, const std::function<bool()>& done);

}  // namespace platform::win32

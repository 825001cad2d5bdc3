// What the Windows realisations share with the main loop of the program:
// the request to end (the window asked to close, the session ending, a
// console's Ctrl+C) goes to the loop that took over the termination signals.
#pragma once

#include <windows.h>

namespace platform::win32 {

// Posted to the loop's own window when the program is asked to end.
inline constexpr UINT kMsgTerminate = WM_APP + 1;

// The loop's window that receives kMsgTerminate; null stops it.
void SetTerminationTarget(HWND loop_window);
// Thread-safe; nothing happens while no loop has taken the requests over.
// True when a loop was told.
bool RequestTermination();

// An event (manual reset) that is set from the first request a loop was
// told of and stays set: the program is ending. Bounded waits elsewhere
// (the sockets') end at once on it; waiting on it takes nothing from the
// loop. Null only when the system could not make it.
HANDLE TerminationRequested();

}  // namespace platform::win32

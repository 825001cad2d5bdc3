// Finding a program's window by its title as POS programs do (FindWindowA),
// passing over the dialogs and message boxes that carry the same caption:
// the agent's message boxes are titled "Varnik" too, and a request sent to
// one of them would be lost.
#pragma once

#include <windows.h>

#include <string_view>

namespace platform::win32 {

// A title a window of ours can have: printable ASCII, 1 to 255 characters.
bool IsUsableTitle(std::string_view title);
// The top-level window titled `title` that is not a dialog, or null.
HWND FindProgramWindow(std::string_view title);

}  // namespace platform::win32

// The control's About box: dialog resource 1, modal, closed with OK.
#pragma once

#include <windows.h>

namespace tarvox::win32 {

// Returns once the box is closed.
void ShowAboutBox(HWND owner);

}  // namespace tarvox::win32

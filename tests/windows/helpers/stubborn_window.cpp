// A program that holds a window of the agent's class and title and does not
// end on the exit command or WM_CLOSE, as a hung agent would; it prints
// "ready" once the window is there and ends after SECONDS.
//
//   stubborn_window SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND || message == WM_CLOSE) return 0;  // ignored
  if (message == WM_TIMER) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stubborn_window SECONDS\n");
    return 2;
  }
  const UINT seconds = static_cast<UINT>(std::atoi(argv[1]));
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Procedure;
  window_class.hInstance = ::GetModuleHandleA(nullptr);
  window_class.lpszClassName = "RurivoD1ProgramWindow";
  if (::RegisterClassExA(&window_class) == 0) return 1;
  HWND hwnd = ::CreateWindowExA(WS_EX_TOOLWINDOW, "RurivoD1ProgramWindow", "Varnik", WS_OVERLAPPEDWINDOW, 0,
                                0, 100, 100, nullptr, nullptr, window_class.hInstance, nullptr);
  if (hwnd == nullptr) return 1;
  ::SetTimer(hwnd, 1, seconds * 1000, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
  return 0;
}

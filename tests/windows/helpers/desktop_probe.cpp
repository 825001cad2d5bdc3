// What the agent shows on the desktop, seen as another program sees it: the
// visible top-level windows of the process that owns the window "Varnik"
// (its tray menu, its dialogs), and a way to close its dialogs.
//
//   desktop_probe shown      one line per visible window of the agent:
//                            "class=<name> title=<CP949 bytes in hex>"
//   desktop_probe dismiss    sends IDCANCEL to each of its dialogs,
//                            prints "dismissed=<n>"
//   desktop_probe fill ID TEXT  sets the text of control ID (decimal) of
//                            each of its dialogs that has one, as typing
//                            would, prints "filled=<n>"
//   desktop_probe press ID   presses button ID of each of its dialogs that
//                            has one (BN_CLICKED), prints "pressed=<n>"
//   desktop_probe boxes      one line per visible message box of any
//                            program: "box pid=<n> title=<text> text=<CP949
//                            bytes of its message in hex>"
//   desktop_probe answer PID presses OK on each message box of process PID,
//                            prints "answered=<n>"
//   desktop_probe balloons   one line per visible tip or balloon of any
//                            program (the tray's): "balloon X Y WIDTH HEIGHT"
//                            on the screen
//
// Exit status 1 when there is no window "Varnik" (balloons: never).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shown {
  HWND window;
  std::string class_name;
  std::string title;
};

struct Search {
  DWORD process = 0;  // 0: every program's windows
  std::vector<Shown> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if ((search->process != 0 && process != search->process) || IsWindowVisible(window) == 0) return TRUE;
  char class_name[64] = {};
  char title[256] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  GetWindowTextA(window, title, sizeof title);
  search->found.push_back({window, class_name, title});
  return TRUE;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char pair[3];
  for (const char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    hex += pair;
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: desktop_probe shown|dismiss|fill ID TEXT|press ID|boxes|answer PID|balloons\n");
    return 2;
  }
  const std::string command = argv[1];
  if (command == "balloons") {
    Search every;
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&every));
    for (const Shown& shown : every.found) {
      if (shown.class_name != "tooltips_class32") continue;
      RECT place{};
      GetWindowRect(shown.window, &place);
      std::printf("balloon %ld %ld %ld %ld\n", static_cast<long>(place.left), static_cast<long>(place.top),
                  static_cast<long>(place.right - place.left), static_cast<long>(place.bottom - place.top));
    }
    return 0;
  }
  if (command == "boxes" || (command == "answer" && argc >= 3)) {
    const DWORD only = command == "answer" ? std::strtoul(argv[2], nullptr, 10) : 0;
    Search every;
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&every));
    int answered = 0;
    for (const Shown& shown : every.found) {
      // A message box is a dialog with its text in the static control
      // 0xFFFF; another dialog (the settings) is not a box.
      if (shown.class_name != "#32770" || GetDlgItem(shown.window, 0xFFFF) == nullptr) continue;
      DWORD process = 0;
      GetWindowThreadProcessId(shown.window, &process);
      if (command == "boxes") {
        char text[1024] = {};
        GetDlgItemTextA(shown.window, 0xFFFF, text, sizeof text);
        std::printf("box pid=%lu title=%s text=%s\n", static_cast<unsigned long>(process),
                    shown.title.c_str(), Hex(text).c_str());
      } else if (process == only) {
        PostMessageA(shown.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ++answered;
      }
    }
    if (command == "answer") std::printf("answered=%d\n", answered);
    return 0;
  }
  const HWND agent = FindWindowA(nullptr, "Varnik");
  if (agent == nullptr) {
    std::printf("not found\n");
    return 1;
  }
  Search search;
  GetWindowThreadProcessId(agent, &search.process);
  EnumWindows(&Collect, reinterpret_cast<LPARAM>(&search));
  if (command == "shown") {
    for (const Shown& shown : search.found) {
      std::printf("class=%s title=%s\n", shown.class_name.c_str(), Hex(shown.title).c_str());
    }
    return 0;
  }
  if (command == "dismiss") {
    int dismissed = 0;
    for (const Shown& shown : search.found) {
      if (shown.class_name != "#32770") continue;
      PostMessageA(shown.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      ++dismissed;
    }
    std::printf("dismissed=%d\n", dismissed);
    return 0;
  }
  if ((command == "fill" && argc >= 4) || (command == "press" && argc >= 3)) {
    const int id = std::atoi(argv[2]);
    int done = 0;
    for (const Shown& shown : search.found) {
      if (shown.class_name != "#32770") continue;
      const HWND control = GetDlgItem(shown.window, id);
      if (control == nullptr) continue;
      if (command == "fill") {
        SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
      } else {
        PostMessageA(shown.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
      }
      ++done;
    }
    std::printf("%s=%d\n", command == "fill" ? "filled" : "pressed", done);
    return 0;
  }
  return 2;
}

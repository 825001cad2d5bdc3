#include "win32/window_search.h"

#include <cstring>
#include <string>

namespace platform::win32 {
namespace {

// The window class of dialogs and message boxes.
constexpr char kDialogClass[] = "#32770";

}  // namespace

bool IsUsableTitle(std::string_view title) {
  if (title.empty() || title.size() > 255) return false;
  for (const char c : title) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

HWND FindProgramWindow(std::string_view title) {
  if (!IsUsableTitle(title)) return nullptr;
  const std::string wanted(title);
  HWND after = nullptr;
  for (;;) {
    const HWND found = ::FindWindowExA(nullptr, after, nullptr, wanted.c_str());
    if (found == nullptr) return nullptr;
    char class_name[16] = {};
    ::GetClassNameA(found, class_name, sizeof class_name);
    if (std::strcmp(class_name, kDialogClass) != 0) return found;
    after = found;
  }
}

}  // namespace platform::win32

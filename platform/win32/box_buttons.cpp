#include "win32/box_buttons.h"

#include <string>

namespace platform::win32 {
namespace {

// The hook of this thread's box; one box at a time per thread.
thread_local HHOOK t_Hook = nullptr;

LRESULT CALLBACK RenameButtons(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    // The box is about to be shown: its buttons are there already.
    const HWND box = reinterpret_cast<HWND>(wparam);
    if (const HWND ok = ::GetDlgItem(box, IDOK)) ::SetWindowTextW(ok, L"\uD655\uC778");  // "확인"
    if (const HWND cancel = ::GetDlgItem(box, IDCANCEL)) ::SetWindowTextW(cancel, L"\uCDE8\uC18C");  // "취소"
  }
  return ::CallNextHookEx(t_Hook, code, wparam, lparam);
}

}  // namespace

KoreanBoxButtons::KoreanBoxButtons() {
  // Without the hook the box keeps Windows' words: still a working box.
  if (t_Hook == nullptr) {
    m_Hook = ::SetWindowsHookExW(WH_CBT, RenameButtons, nullptr, ::GetCurrentThreadId());
    t_Hook = m_Hook;
  }
}

KoreanBoxButtons::~KoreanBoxButtons() {
  if (m_Hook == nullptr) return;
  ::UnhookWindowsHookEx(m_Hook);
  t_Hook = nullptr;
}

int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT style) {
  static constexpr char kCaptionSuffix[] = " - Message";
  const std::string body(text.substr(0, text.find('\0')));
  std::string title(caption.substr(0, caption.find('\0')));
  title += kCaptionSuffix;
  const KoreanBoxButtons korean_buttons;
  return ::MessageBoxA(owner, body.c_str(), title.c_str(), style);
}

}  // namespace platform::win32

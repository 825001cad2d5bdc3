#include "win32/box_buttons.h"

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

}  // namespace platform::win32

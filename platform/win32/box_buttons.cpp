#include "win32/box_buttons.h"

#include <string>
#include <string_view>

#include "platform/message_box.h"

namespace platform {
namespace win32 {
namespace {

constexpr UINT kCp949 = 949;

// The words, as UTF-16: the box is renamed with SetWindowTextW, so that
// they read right whatever the system's ANSI code page is.
struct BoxWords {
  std::wstring ok;
  std::wstring cancel;
};

BoxWords& Words() {
  static BoxWords words;
  return words;
}

std::wstring Wide(std::string_view cp949) {
  if (cp949.empty()) return {};
  const int n = ::MultiByteToWideChar(kCp949, 0, cp949.data(), static_cast<int>(cp949.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(kCp949, 0, cp949.data(), static_cast<int>(cp949.size()), wide.data(), n);
  return wide;
}

// The hook of this thread's box; one box at a time per thread.
thread_local HHOOK t_Hook = nullptr;

LRESULT CALLBACK RenameButtons(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    // The box is about to be shown: its buttons are there already.
    const HWND box = reinterpret_cast<HWND>(wparam);
    const BoxWords& words = Words();
    const HWND ok = ::GetDlgItem(box, IDOK);
    if (ok != nullptr && !words.ok.empty()) ::SetWindowTextW(ok, words.ok.c_str());
    const HWND cancel = ::GetDlgItem(box, IDCANCEL);
    if (cancel != nullptr && !words.cancel.empty()) ::SetWindowTextW(cancel, words.cancel.c_str());
  }
  return ::CallNextHookEx(t_Hook, code, wparam, lparam);
}

}  // namespace

KoreanBoxButtons::KoreanBoxButtons() {
  // Without words, or without the hook, the box keeps Windows' words: still
  // a working box.
  const BoxWords& words = Words();
  if (t_Hook == nullptr && !(words.ok.empty() && words.cancel.empty())) {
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

}  // namespace win32

void SetBoxButtonTexts(std::string_view ok, std::string_view cancel) {
  win32::BoxWords& words = win32::Words();
  words.ok = win32::Wide(ok.substr(0, ok.find('\0')));
  words.cancel = win32::Wide(cancel.substr(0, cancel.find('\0')));
}

}  // namespace platform

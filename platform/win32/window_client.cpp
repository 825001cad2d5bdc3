// The sender on Windows: FindWindowA by the title, then SendMessageTimeoutA
// (WM_COPYDATA with its COPYDATASTRUCT); the window's result comes back as
// SendMessage's.
#include "platform/window_client.h"

#include <windows.h>

#include <limits>

#include "rurivo/shared.h"
#include "win32/window_search.h"

namespace platform {
namespace {

// A 32-bit program's message carries 32-bit parameters: a value that does
// not fit is not sent rather than cut.
bool FitsWparam(std::uint64_t value) { return value <= std::numeric_limits<WPARAM>::max(); }
bool FitsLparam(std::int64_t value) {
  return value >= std::numeric_limits<LPARAM>::min() && value <= std::numeric_limits<LPARAM>::max();
}

}  // namespace

WindowClientStatus FindWindowByTitle(std::string_view title, int timeout_ms) {
  (void)timeout_ms;  // FindWindowA does not wait for a busy window
  return win32::FindProgramWindow(title) != nullptr ? WindowClientStatus::kOk : WindowClientStatus::kNotFound;
}

WindowClientStatus SendWindowMessage(std::string_view title, const WindowRequest& request, int timeout_ms,
                                     std::int64_t& result) {
  if (request.size > rurivo::kMaxRequestBytes) return WindowClientStatus::kTooLong;
  if (request.size > 0 && request.data == nullptr) return WindowClientStatus::kInvalid;
  if (!FitsWparam(request.wparam) || !FitsLparam(request.lparam) ||
      request.dwdata > std::numeric_limits<ULONG_PTR>::max()) {
    return WindowClientStatus::kInvalid;
  }
  const HWND window = win32::FindProgramWindow(title);
  if (window == nullptr) return WindowClientStatus::kNotFound;

  COPYDATASTRUCT copied{};
  LPARAM lparam = static_cast<LPARAM>(request.lparam);
  if (request.message == rurivo::kWmCopyData) {
    copied.dwData = static_cast<ULONG_PTR>(request.dwdata);
    copied.cbData = static_cast<DWORD>(request.size);
    copied.lpData = const_cast<std::uint8_t*>(request.data);
    lparam = reinterpret_cast<LPARAM>(&copied);
  }
  const WPARAM wparam = static_cast<WPARAM>(request.wparam);
  LRESULT value = 0;
  if (timeout_ms < 0) {
    ::SetLastError(ERROR_SUCCESS);
    value = ::SendMessageA(window, request.message, wparam, lparam);
    // The window went away during the call.
    if (value == 0 && ::GetLastError() != ERROR_SUCCESS && ::IsWindow(window) == 0)
      return WindowClientStatus::kIoError;
  } else {
    DWORD_PTR answer = 0;
    ::SetLastError(ERROR_SUCCESS);
    if (::SendMessageTimeoutA(window, request.message, wparam, lparam, SMTO_NORMAL | SMTO_ERRORONEXIT,
                              static_cast<UINT>(timeout_ms), &answer) == 0) {
      const DWORD error = ::GetLastError();
      return (error == ERROR_TIMEOUT || error == ERROR_SUCCESS) ? WindowClientStatus::kTimedOut
                                                                : WindowClientStatus::kIoError;
    }
    value = static_cast<LRESULT>(answer);
  }
  result = static_cast<std::int64_t>(value);
  return value == rurivo::kPacketRefused ? WindowClientStatus::kRefused : WindowClientStatus::kOk;
}

}  // namespace platform

namespace platform {

// FindWindowA is a look-up in the window manager: nothing to keep.
WindowClientStatus WindowLink::Send(std::string_view title, const WindowRequest& request, int timeout_ms,
                                    std::int64_t& result) {
  return SendWindowMessage(title, request, timeout_ms, result);
}

void WindowLink::Close() {}

}  // namespace platform

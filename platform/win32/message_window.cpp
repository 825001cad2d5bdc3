// The agent's window on Windows: a real top-level window with its title,
// made with CreateWindowExA and never shown, so that POS programs find it
// with FindWindowA. Its window procedure runs on the thread that made it,
// inside that thread's message loop (and inside every modal loop a dialog, a
// message box or a menu runs there), and hands WM_COPYDATA, WM_COMMAND and
// the private messages (WM_USER and above: WM_USER+1 from the watch thread,
// WM_USER+10 from the tray, WM_SP_MSG) to the handler; its result is what
// SendMessage returns to the sender. WM_CLOSE and the end of the session ask
// the program to end, in order, as its main frame would.
#include "platform/message_window.h"

#include <windows.h>

#include "win32/loop_link.h"
#include "win32/window_search.h"

namespace platform {
namespace {

constexpr char kWindowClass[] = "RurivoD1ProgramWindow";

// The private messages a program defines: WM_USER up to the registered ones.
constexpr UINT kLastPrivateMessage = 0xBFFF;

}  // namespace

struct MessageWindow::Impl {
  HWND hwnd = nullptr;
  IWindowHandler* handler = nullptr;
  int busy = 0;           // handler calls under way
  bool orphaned = false;  // destroyed from inside the handler: freed when it returns

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(const WindowRequest& request) {
    ++busy;
    const std::int64_t result = handler->OnWindowMessage(request);
    --busy;
    return static_cast<LRESULT>(result);
  }
};

LRESULT CALLBACK MessageWindow::Impl::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return ::DefWindowProcA(hwnd, message, wparam, lparam);
  }
  auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (impl == nullptr || impl->handler == nullptr) return ::DefWindowProcA(hwnd, message, wparam, lparam);

  WindowRequest request;
  request.message = message;
  request.wparam = static_cast<std::uint64_t>(wparam);
  request.lparam = static_cast<std::int64_t>(lparam);
  LRESULT result = 0;
  switch (message) {
    case WM_COPYDATA: {
      const auto* copied = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      request.lparam = 0;
      if (copied != nullptr) {
        request.dwdata = static_cast<std::uint64_t>(copied->dwData);
        request.data = static_cast<const std::uint8_t*>(copied->lpData);
        request.size = copied->cbData;
      }
      result = impl->Handle(request);
      break;
    }
    case WM_COMMAND: result = impl->Handle(request); break;
    case WM_CLOSE:
      // Not DestroyWindow: the program ends in order and removes its window.
      win32::RequestTermination();
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam != 0) win32::RequestTermination();
      return 0;
    default:
      if (message < WM_USER || message > kLastPrivateMessage)
        return ::DefWindowProcA(hwnd, message, wparam, lparam);
      result = impl->Handle(request);
      break;
  }
  if (impl->orphaned && impl->busy == 0) delete impl;
  return result;
}

MessageWindow::~MessageWindow() { Destroy(); }

// Top-level windows may share a title.
bool WindowNameIsExclusive() { return false; }

WindowStatus MessageWindow::Create(std::string_view title, IMainLoop& loop, IWindowHandler& handler) {
  (void)loop;  // the window's procedure runs in the thread's own message loop
  Destroy();
  m_FailureText.clear();
  m_Address.assign(title);
  if (!win32::IsUsableTitle(title)) {
    m_LastError = ERROR_INVALID_PARAMETER;
    return WindowStatus::kFailed;
  }
  if (win32::FindProgramWindow(title) != nullptr) {
    m_LastError = ERROR_ALREADY_EXISTS;
    return WindowStatus::kAlreadyExists;
  }
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Impl::Procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (::RegisterClassExA(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    m_LastError = static_cast<int>(::GetLastError());
    return WindowStatus::kFailed;
  }
  auto* impl = new Impl;
  impl->handler = &handler;
  const std::string name(title);
  // A tool window: should it ever be shown, it stays off the task bar.
  impl->hwnd =
      ::CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, name.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, impl);
  if (impl->hwnd == nullptr) {
    m_LastError = static_cast<int>(::GetLastError());
    delete impl;
    return WindowStatus::kFailed;
  }
  ::ShowWindow(impl->hwnd, SW_HIDE);
  ::UpdateWindow(impl->hwnd);
  m_Impl = impl;
  m_LastError = 0;
  return WindowStatus::kOk;
}

void MessageWindow::Destroy() {
  Impl* impl = m_Impl;
  if (impl == nullptr) return;
  m_Impl = nullptr;
  // From here on messages to the window get the default processing.
  if (impl->hwnd != nullptr) {
    ::SetWindowLongPtrA(impl->hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(impl->hwnd);
    impl->hwnd = nullptr;
  }
  if (impl->busy > 0) {
    impl->orphaned = true;  // the procedure frees it once the handler has returned
    return;
  }
  delete impl;
}

bool MessageWindow::exists() const {
  return m_Impl != nullptr && m_Impl->hwnd != nullptr && ::IsWindow(m_Impl->hwnd);
}

}  // namespace platform

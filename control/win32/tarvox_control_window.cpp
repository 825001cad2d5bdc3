// TarvoxControl: its window with the polling timer, the site's message box
// and trace, and in-place activation (IOleWindow, IOleInPlaceObject).
#include <mutex>
#include <string>

#include "win32/dll_module.h"
#include "win32/tarvox_control.h"

namespace tarvox::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TarvoxControlWindow";
constexpr char kMessageBoxCaption[] = "Tarvox";

std::once_flag g_class_once;
bool g_class_registered = false;

bool RegisterWindowClassOnce(WNDPROC procedure) {
  std::call_once(g_class_once, [procedure] {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ModuleInstance();
    window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = kWindowClass;
    g_class_registered =
        ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return g_class_registered;
}

}  // namespace

void UnregisterControlWindowClass() {
  if (g_class_registered) ::UnregisterClassW(kWindowClass, ModuleInstance());
}

// ---- The window and its timer --------------------------------------------------

void TarvoxControl::SetTimer(unsigned timer_id, unsigned period_ms) {
  // Without a window (a host that never activated the control) there is
  // nothing to tick: polling starts when the window is created.
  if (m_Window != nullptr) ::SetTimer(m_Window, timer_id, period_ms, nullptr);
}

void TarvoxControl::KillTimer(unsigned timer_id) {
  if (m_Window != nullptr) ::KillTimer(m_Window, timer_id);
}

void TarvoxControl::Show(std::string_view text) {
  const std::string message(text);
  ::MessageBoxA(m_Window != nullptr ? ::GetAncestor(m_Window, GA_ROOT) : nullptr, message.c_str(),
                kMessageBoxCaption, MB_OK);
}

// The trace points name what happened, never the text: answers hold card
// data, and a debugger's output can be read by any program of the desktop.
void TarvoxControl::Trace(std::string_view label, std::string_view text) {
  const std::string line = "Tarvox: " + std::string(label) + "(" + std::to_string(text.size()) + " bytes)\n";
  ::OutputDebugStringA(line.c_str());
}

LRESULT CALLBACK TarvoxControl::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<TarvoxControl*>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->m_Window = window;
  }
  auto* self = reinterpret_cast<TarvoxControl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->OnMessage(window, message, wparam, lparam);
}

LRESULT TarvoxControl::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      if (::DefWindowProcW(window, message, wparam, lparam) == -1) return -1;
      return m_Ctrl->OnCreate() == 0 ? 0 : -1;
    }
    case WM_TIMER: {
      // A handler of the event may release the control; it lives to the
      // end of the tick. Nothing of it is touched after the release.
      AddRef();
      m_Ctrl->OnTimer(static_cast<unsigned>(wparam));
      Release();
      return 0;
    }
    case WM_DESTROY: {
      ::DefWindowProcW(window, message, wparam, lparam);
      m_Ctrl->OnDestroy();
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      m_Window = nullptr;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      RECT client;
      ::GetClientRect(window, &client);
      OnDraw(dc, client);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // the drawing fills the whole window
    default: return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

HRESULT TarvoxControl::InPlaceActivate() {
  if (m_InPlaceActive) {
    if (m_Window != nullptr) ::ShowWindow(m_Window, SW_SHOW);
    return S_OK;
  }
  if (!m_ClientSite) return E_UNEXPECTED;
  ComPtr<IOleInPlaceSite> site;
  if (FAILED(m_ClientSite->QueryInterface(IID_IOleInPlaceSite, site.OutVoid()))) return E_NOINTERFACE;
  if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
  if (FAILED(site->OnInPlaceActivate())) return E_FAIL;
  HWND parent = nullptr;
  RECT position = {};
  RECT clip = {};
  ComPtr<IOleInPlaceFrame> frame;
  ComPtr<IOleInPlaceUIWindow> document;
  OLEINPLACEFRAMEINFO frame_info = {};
  frame_info.cb = sizeof frame_info;
  if (FAILED(site->GetWindow(&parent)) ||
      FAILED(site->GetWindowContext(frame.Out(), document.Out(), &position, &clip, &frame_info)) ||
      !RegisterWindowClassOnce(&TarvoxControl::WindowProc)) {
    site->OnInPlaceDeactivate();
    return E_FAIL;
  }
  m_InPlaceSite = site;
  m_InPlaceActive = true;
  // WM_CREATE runs the control's creation: the timer starts, the areas open.
  const HWND created =
      ::CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, position.left,
                        position.top, position.right - position.left, position.bottom - position.top, parent,
                        nullptr, ModuleInstance(), this);
  if (created == nullptr) {
    m_InPlaceActive = false;
    m_InPlaceSite.Reset();
    site->OnInPlaceDeactivate();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT TarvoxControl::InPlaceDeactivate() {
  if (!m_InPlaceActive) return S_OK;
  m_InPlaceActive = false;
  // WM_DESTROY runs the control's destruction: the areas close, the timer
  // stops.
  if (m_Window != nullptr) ::DestroyWindow(m_Window);
  const ComPtr<IOleInPlaceSite> site = std::move(m_InPlaceSite);
  if (site) site->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT TarvoxControl::GetWindow(HWND* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_Window;
  return m_Window != nullptr ? S_OK : E_FAIL;
}

HRESULT TarvoxControl::ContextSensitiveHelp(BOOL /*enter*/) { return E_NOTIMPL; }

// The control has no user interface to activate.
HRESULT TarvoxControl::UIDeactivate() { return S_OK; }

HRESULT TarvoxControl::SetObjectRects(LPCRECT position, LPCRECT /*clip*/) {
  if (position == nullptr) return E_POINTER;
  if (m_Window != nullptr) {
    ::SetWindowPos(m_Window, nullptr, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return S_OK;
}

HRESULT TarvoxControl::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

}  // namespace tarvox::win32

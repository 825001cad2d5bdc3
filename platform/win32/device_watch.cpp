// A serial port's device coming back, as the system tells every top-level
// window: WM_DEVICECHANGE with DBT_DEVICEARRIVAL for a port device, naming
// the port ("COM3"). The watch is a hidden top-level window of its own (a
// message-only window hears no broadcasts) on the thread that runs the loop.
#include "platform/device_watch.h"

#include <windows.h>
#include <dbt.h>

#include <string>

namespace platform {
namespace {

constexpr char kWatchClass[] = "RurivoD1DeviceWatch";

bool SameAscii(const char* a, const std::string& b) { return a != nullptr && ::lstrcmpiA(a, b.c_str()) == 0; }

}  // namespace

struct DeviceWatch::Impl {
  HWND hwnd = nullptr;
  std::string port_name;
  std::function<void()> on_change;

  ~Impl() {
    if (hwnd != nullptr) {
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      ::DestroyWindow(hwnd);
    }
  }

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return ::DefWindowProcA(hwnd, message, wparam, lparam);
    }
    if (message == WM_DEVICECHANGE && wparam == DBT_DEVICEARRIVAL && lparam != 0) {
      auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
      if (impl != nullptr && header->dbch_devicetype == DBT_DEVTYP_PORT) {
        const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_A*>(header);
        if (SameAscii(port->dbcp_name, impl->port_name) && impl->on_change) impl->on_change();
      }
      return TRUE;
    }
    return ::DefWindowProcA(hwnd, message, wparam, lparam);
  }
};

DeviceWatch::DeviceWatch() = default;
DeviceWatch::~DeviceWatch() = default;

bool DeviceWatch::Start(std::string_view port_name, IMainLoop& loop, std::function<void()> on_change) {
  (void)loop;  // the window's messages come through the thread's loop
  Stop();
  if (port_name.empty()) return false;
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Impl::Procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWatchClass;
  if (::RegisterClassExA(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  auto impl = std::make_unique<Impl>();
  impl->port_name.assign(port_name);
  impl->on_change = std::move(on_change);
  impl->hwnd = ::CreateWindowExA(WS_EX_TOOLWINDOW, kWatchClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 instance, impl.get());
  if (impl->hwnd == nullptr) return false;
  m_Impl = std::move(impl);
  return true;
}

void DeviceWatch::Stop() { m_Impl.reset(); }

bool DeviceWatch::watching() const { return m_Impl != nullptr; }

}  // namespace platform

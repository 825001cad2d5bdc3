// The tray with Shell_NotifyIconA. The icon's notifications go to a hidden
// window of the tray (the system needs a window), which posts them to the
// owner's queue as they came: the notification message, the icon's
// identifier and the mouse message. The pop-up menu is TrackPopupMenu's;
// icons are the program's icon resources (LoadImageA).
#include "platform/tray.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <memory>
#include <vector>

#undef LoadIcon  // the interface's LoadIcon, not the A/W macro of <windows.h>

namespace platform {
namespace {

constexpr char kTrayWindowClass[] = "RurivoD1TrayWindow";
// NOTIFYICONDATAA as Windows 95 knew it: 88 bytes, all the agent's record
// holds. Balloons need the larger record of Windows 2000 and later.
constexpr DWORD kFirstVersionSize = 88;

class Win32Tray final : public ITray {
 public:
  Win32Tray() {
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kTrayWindowClass;
    ::RegisterClassExA(&window_class);
    m_TaskbarCreated = ::RegisterWindowMessageA("TaskbarCreated");
    // A top-level window (hidden), which the shell's broadcast of a new
    // task bar reaches, and which can come to the front for the menu.
    m_Window = ::CreateWindowExA(WS_EX_TOOLWINDOW, kTrayWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, instance, this);
  }

  ~Win32Tray() override {
    for (const Icon& icon : m_Icons) {
      NOTIFYICONDATAA record = Record(icon.data, 0);
      ::Shell_NotifyIconA(NIM_DELETE, &record);
    }
    for (const auto& loaded : m_Loaded) ::DestroyIcon(loaded.second);
    if (m_Window != nullptr) {
      ::SetWindowLongPtrA(m_Window, GWLP_USERDATA, 0);
      ::DestroyWindow(m_Window);
    }
  }
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  bool Add(const TrayIconData& data) override {
    if (m_Window == nullptr || !data.owner.IsWindow() || Find(data.id) != nullptr) return false;
    Icon icon;
    icon.data = TrayIconData{};
    icon.data.owner = data.owner;
    icon.data.id = data.id;
    Merge(icon.data, data);
    NOTIFYICONDATAA record = Record(icon.data, data.flags);
    m_Icons.push_back(icon);
    // Without a notification area the icon is kept, and added when the shell
    // announces one (TaskbarCreated).
    if (::Shell_NotifyIconA(NIM_ADD, &record) == 0 && HostPresent()) {
      m_Icons.pop_back();
      return false;
    }
    return true;
  }

  bool Modify(const TrayIconData& data) override {
    Icon* icon = Find(data.id);
    if (icon == nullptr) return false;
    Merge(icon->data, data);
    NOTIFYICONDATAA record = Record(icon->data, data.flags);
    return ::Shell_NotifyIconA(NIM_MODIFY, &record) != 0;
  }

  bool Delete(const TrayIconData& data) override {
    for (auto it = m_Icons.begin(); it != m_Icons.end(); ++it) {
      if (it->data.id != data.id) continue;
      NOTIFYICONDATAA record = Record(it->data, 0);
      const bool removed = ::Shell_NotifyIconA(NIM_DELETE, &record) != 0;
      m_Icons.erase(it);
      return removed;
    }
    return false;
  }

  bool HostPresent() override { return ::FindWindowA("Shell_TrayWnd", nullptr) != nullptr; }

  bool ShowBalloon(const TrayIconData& data, std::string_view title, std::string_view text,
                   unsigned milliseconds) override {
    const Icon* icon = Find(data.id);
    if (icon == nullptr || !HostPresent()) return false;
    NOTIFYICONDATAA record = Record(icon->data, NIF_INFO);
    record.cbSize = sizeof record;
    Copy(text, record.szInfo, sizeof record.szInfo);
    Copy(title, record.szInfoTitle, sizeof record.szInfoTitle);
    record.uTimeout = milliseconds;
    record.dwInfoFlags = NIIF_NONE;
    return ::Shell_NotifyIconA(NIM_MODIFY, &record) != 0;
  }

  IconHandle LoadIcon(int number) override {
    for (const auto& loaded : m_Loaded) {
      if (loaded.first == number) return reinterpret_cast<IconHandle>(loaded.second);
    }
    const HICON icon = static_cast<HICON>(::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(number),
                                                       IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                       ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (icon == nullptr) return kNoIcon;
    m_Loaded.emplace_back(number, icon);
    return reinterpret_cast<IconHandle>(icon);
  }

  std::uint32_t TrackPopupMenu(const TrayOwner& owner, const PopupMenu& menu) override {
    (void)owner;  // the tray's own window stands for it before the system
    const HMENU popup = ::CreatePopupMenu();
    if (popup == nullptr) return 0;
    for (const MenuItem& item : menu.items) {
      const std::string text(item.text);
      ::AppendMenuA(popup, MF_STRING, item.command, text.c_str());
    }
    if (menu.default_position >= 0)
      ::SetMenuDefaultItem(popup, static_cast<UINT>(menu.default_position), TRUE);
    POINT at{};
    ::GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its window is
    // in front.
    ::SetForegroundWindow(m_Window);
    const BOOL chosen =
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                         at.x, at.y, 0, m_Window, nullptr);
    ::PostMessageA(m_Window, WM_NULL, 0, 0);
    ::DestroyMenu(popup);
    return static_cast<std::uint32_t>(chosen);
  }

 private:
  struct Icon {
    TrayIconData data;
  };

  Icon* Find(std::uint32_t id) {
    for (Icon& icon : m_Icons) {
      if (icon.data.id == id) return &icon;
    }
    return nullptr;
  }

  // What the flags name of `from` goes into `into`.
  static void Merge(TrayIconData& into, const TrayIconData& from) {
    if ((from.flags & kTrayFlagMessage) != 0) into.callback_message = from.callback_message;
    if ((from.flags & kTrayFlagIcon) != 0) into.icon = from.icon;
    if ((from.flags & kTrayFlagTip) != 0) into.tip = from.tip;
  }

  static void Copy(std::string_view text, char* out, std::size_t size) {
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Never half a double-byte character at the end.
    std::size_t fits = 0;
    for (std::size_t i = 0; i < n;) {
      const std::size_t width = ::IsDBCSLeadByteEx(949, static_cast<BYTE>(text[i])) != 0 ? 2 : 1;
      if (i + width > n) break;
      i += width;
      fits = i;
    }
    n = fits;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }

  NOTIFYICONDATAA Record(const TrayIconData& data, std::uint32_t flags) const {
    NOTIFYICONDATAA record{};
    record.cbSize = kFirstVersionSize;
    record.hWnd = m_Window;
    record.uID = data.id;
    record.uFlags = flags;
    // The tray's window always takes the notifications, and passes them on.
    record.uFlags |= NIF_MESSAGE;
    record.uCallbackMessage = data.callback_message != 0 ? data.callback_message : WM_APP;
    record.hIcon = reinterpret_cast<HICON>(data.icon);
    const std::size_t tip = strnlen(data.tip.data(), data.tip.size());
    Copy(std::string_view(data.tip.data(), tip), record.szTip, kTrayTipBytes);
    return record;
  }

  void OnNotification(UINT message, WPARAM wparam, LPARAM lparam) {
    const Icon* icon = Find(static_cast<std::uint32_t>(wparam));
    if (icon == nullptr || icon->data.callback_message != message || icon->data.owner.queue == nullptr)
      return;
    icon->data.owner.queue->Post({message, icon->data.id, static_cast<std::int64_t>(LOWORD(lparam))});
  }

  void OnTaskbarCreated() {
    for (const Icon& icon : m_Icons) {
      NOTIFYICONDATAA record = Record(icon.data, NIF_ICON | NIF_TIP);
      ::Shell_NotifyIconA(NIM_ADD, &record);
    }
  }

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return ::DefWindowProcA(hwnd, message, wparam, lparam);
    }
    auto* tray = reinterpret_cast<Win32Tray*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (tray != nullptr) {
      if (message == tray->m_TaskbarCreated && message != 0) {
        tray->OnTaskbarCreated();
        return 0;
      }
      if (message >= WM_USER && message <= 0x7FFF) {
        tray->OnNotification(message, wparam, lparam);
        return 0;
      }
    }
    return ::DefWindowProcA(hwnd, message, wparam, lparam);
  }

  HWND m_Window = nullptr;
  UINT m_TaskbarCreated = 0;
  std::vector<Icon> m_Icons;
  std::vector<std::pair<int, HICON>> m_Loaded;
};

}  // namespace

std::unique_ptr<ITray> CreateTray() { return std::make_unique<Win32Tray>(); }

}  // namespace platform

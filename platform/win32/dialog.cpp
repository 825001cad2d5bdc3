// Dialogs from templates, as DialogBoxIndirect builds them: the template of
// platform/dialog.h becomes a DLGTEMPLATEEX in memory (its resource number,
// control identifiers, kinds, places in dialog units and texts), made with
// CreateDialogIndirectParamA and run modally by the main loop's own pump, so
// that the agent's window, its timers and watched handles are served while
// the dialog is up (as MFC's modal loop does). The controls are the
// system's: the tab control, drop-down combo boxes, IP address fields, edit
// fields, static texts, an icon, buttons.
#include "platform/dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "win32/box_buttons.h"
#include "win32/message_pump.h"

#undef MessageBox  // the interface's MessageBox, not the A/W macro of <windows.h>

namespace platform {
namespace {

constexpr UINT kCp949 = 949;
// A drop-down list opens this many dialog units below its field.
constexpr int kDropDownUnits = 90;

// The template in memory: WORD-aligned parts, DWORD-aligned controls.
class TemplateWriter {
 public:
  void Word(WORD value) { Append(&value, sizeof value); }
  void Dword(DWORD value) { Append(&value, sizeof value); }
  void Short(short value) { Append(&value, sizeof value); }
  // A text as the template holds it: UTF-16, NUL-ended.
  void Text(std::string_view cp949) {
    if (!cp949.empty()) {
      const int n =
          ::MultiByteToWideChar(kCp949, 0, cp949.data(), static_cast<int>(cp949.size()), nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
      if (n > 0)
        ::MultiByteToWideChar(kCp949, 0, cp949.data(), static_cast<int>(cp949.size()), wide.data(), n);
      for (const wchar_t c : wide) Word(static_cast<WORD>(c));
    }
    Word(0);
  }
  void AlignDword() {
    while (m_Bytes.size() % 4 != 0) m_Bytes.push_back(0);
  }
  const void* data() const { return m_Bytes.data(); }

 private:
  void Append(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    m_Bytes.insert(m_Bytes.end(), b, b + n);
  }
  std::vector<unsigned char> m_Bytes;
};

struct ClassAndStyle {
  const char* window_class;
  DWORD style;
};

ClassAndStyle ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kTabStrip: return {WC_TABCONTROLA, WS_CLIPSIBLINGS | WS_TABSTOP};
    case ControlKind::kGroupBox: return {"BUTTON", BS_GROUPBOX};
    case ControlKind::kLabel: return {"STATIC", SS_LEFT};
    case ControlKind::kIcon: return {"STATIC", SS_ICON};
    case ControlKind::kDropList: return {"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    case ControlKind::kIpAddress: return {WC_IPADDRESSA, WS_TABSTOP};
    case ControlKind::kNumberEdit: return {"EDIT", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
    case ControlKind::kEdit: return {"EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
    case ControlKind::kPushButton: return {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP};
    case ControlKind::kDefaultPushButton: return {"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP};
  }
  return {"STATIC", SS_LEFT};
}

void BuildTemplate(const DialogTemplate& dialog, TemplateWriter& out) {
  // DLGTEMPLATEEX
  out.Word(1);       // version
  out.Word(0xFFFF);  // an extended template
  out.Dword(0);      // help id
  out.Dword(0);      // extended style
  out.Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  out.Word(static_cast<WORD>(dialog.controls.size()));
  out.Short(0);
  out.Short(0);
  out.Short(static_cast<short>(dialog.width));
  out.Short(static_cast<short>(dialog.height));
  out.Word(0);  // no menu
  out.Word(0);  // the standard dialog class
  out.Text(dialog.title);
  out.Word(9);    // point size
  out.Word(400);  // weight
  out.Word(0);    // italic, character set
  out.Text("MS Shell Dlg");
  for (const DialogControl& control : dialog.controls) {
    out.AlignDword();
    const ClassAndStyle kind = ClassOf(control.kind);
    DWORD style = WS_CHILD | kind.style;
    if (control.visible) style |= WS_VISIBLE;
    int height = control.rect.height;
    if (control.kind == ControlKind::kDropList) height += kDropDownUnits;
    out.Dword(0);  // help id
    out.Dword(0);  // extended style
    out.Dword(style);
    out.Short(static_cast<short>(control.rect.x));
    out.Short(static_cast<short>(control.rect.y));
    out.Short(static_cast<short>(control.rect.width));
    out.Short(static_cast<short>(height));
    out.Dword(static_cast<DWORD>(control.id));
    out.Text(kind.window_class);
    // Labels, frames and buttons carry their caption; the fields are filled
    // by the handler.
    const bool captioned = control.kind == ControlKind::kLabel || control.kind == ControlKind::kGroupBox ||
                           control.kind == ControlKind::kPushButton ||
                           control.kind == ControlKind::kDefaultPushButton;
    out.Text(captioned ? control.text : std::string_view());
    out.Word(0);  // no creation data
  }
}

// How many bytes of `text` fit in `room` without cutting a double-byte
// character.
std::size_t Cp949Fit(const char* text, std::size_t length, std::size_t room) {
  std::size_t fits = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t width = ::IsDBCSLeadByteEx(kCp949, static_cast<BYTE>(text[i])) != 0 ? 2 : 1;
    if (i + width > room || i + width > length) break;
    i += width;
    fits = i;
  }
  return fits;
}

class Win32Dialog final : public IDialogControls {
 public:
  Win32Dialog(const DialogTemplate& dialog, IDialogHandler& handler)
      : m_Template(dialog), m_Handler(handler) {
    for (const DialogControl& control : dialog.controls) m_Kinds[control.id] = control.kind;
  }

  int Run() {
    win32::Win32MainLoop* loop = win32::CurrentLoop();
    if (loop == nullptr) return kDialogEnded;
    TemplateWriter memory;
    BuildTemplate(m_Template, memory);
    m_Window =
        ::CreateDialogIndirectParamA(::GetModuleHandleA(nullptr), static_cast<LPCDLGTEMPLATEA>(memory.data()),
                                     nullptr, &Procedure, reinterpret_cast<LPARAM>(this));
    if (m_Window == nullptr) return kDialogEnded;
    ::ShowWindow(m_Window, SW_SHOW);
    ::SetForegroundWindow(m_Window);
    const bool closed = win32::PumpUntil(*loop, m_Window, [this] { return m_Result != kDialogEnded; });
    ::DestroyWindow(m_Window);
    m_Window = nullptr;
    return closed ? m_Result : kDialogEnded;
  }

  void SetListSelection(int id, int position) override {
    if (!Is(id, ControlKind::kDropList)) return;
    const LRESULT count = ::SendDlgItemMessageA(m_Window, id, CB_GETCOUNT, 0, 0);
    const WPARAM chosen =
        (position >= 0 && position < count) ? static_cast<WPARAM>(position) : static_cast<WPARAM>(-1);
    ::SendDlgItemMessageA(m_Window, id, CB_SETCURSEL, chosen, 0);
  }

  int ListSelection(int id) override {
    if (!Is(id, ControlKind::kDropList)) return -1;
    const LRESULT chosen = ::SendDlgItemMessageA(m_Window, id, CB_GETCURSEL, 0, 0);
    return chosen == CB_ERR ? -1 : static_cast<int>(chosen);
  }

  std::size_t ListItemText(int id, int position, char* buffer, std::size_t size) override {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (!Is(id, ControlKind::kDropList) || position < 0) return 0;
    const LRESULT length =
        ::SendDlgItemMessageA(m_Window, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
    if (length == CB_ERR) return 0;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::SendDlgItemMessageA(m_Window, id, CB_GETLBTEXT, static_cast<WPARAM>(position),
                          reinterpret_cast<LPARAM>(text.data()));
    return Deliver(text.c_str(), static_cast<std::size_t>(length), buffer, size);
  }

  void InsertTab(int id, int position, std::string_view caption) override {
    if (!Is(id, ControlKind::kTabStrip)) return;
    std::string text(caption);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    ::SendDlgItemMessageA(m_Window, id, TCM_INSERTITEMA, static_cast<WPARAM>(position),
                          reinterpret_cast<LPARAM>(&item));
  }

  int TabSelection(int id) override {
    if (!Is(id, ControlKind::kTabStrip)) return -1;
    return static_cast<int>(::SendDlgItemMessageA(m_Window, id, TCM_GETCURSEL, 0, 0));
  }

  void SetText(int id, std::string_view text) override {
    if (m_Kinds.count(id) == 0) return;
    const std::string value(text.substr(0, text.find('\0')));
    if (Is(id, ControlKind::kIpAddress)) {
      // Four dotted numbers; anything else empties the field.
      unsigned a = 0, b = 0, c = 0, d = 0;
      char extra = 0;
      if (std::sscanf(value.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a < 256 && b < 256 &&
          c < 256 && d < 256) {
        ::SendDlgItemMessageA(m_Window, id, IPM_SETADDRESS, 0,
                              static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)));
      } else {
        ::SendDlgItemMessageA(m_Window, id, IPM_CLEARADDRESS, 0, 0);
      }
      return;
    }
    ::SetDlgItemTextA(m_Window, id, value.c_str());
  }

  std::size_t GetText(int id, char* buffer, std::size_t size) override {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (m_Kinds.count(id) == 0) return 0;
    if (Is(id, ControlKind::kIpAddress)) {
      DWORD address = 0;
      char text[16] = {};
      // The control tells how many of its four parts hold a number: none
      // is an empty field, an empty text as on Linux (the record keeps
      // blanks, never "0.0.0.0"). A part left blank beside others reads 0.
      const LRESULT filled =
          ::SendDlgItemMessageA(m_Window, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
      if (filled == 0) return 0;
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(FIRST_IPADDRESS(address)),
                    static_cast<unsigned>(SECOND_IPADDRESS(address)),
                    static_cast<unsigned>(THIRD_IPADDRESS(address)),
                    static_cast<unsigned>(FOURTH_IPADDRESS(address)));
      return Deliver(text, std::strlen(text), buffer, size);
    }
    const HWND control = ::GetDlgItem(m_Window, id);
    const int length = ::GetWindowTextLengthA(control);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    const int got = ::GetWindowTextA(control, text.data(), length + 1);
    return Deliver(text.c_str(), static_cast<std::size_t>(got > 0 ? got : 0), buffer, size);
  }

  void ShowControl(int id, bool shown) override {
    if (m_Kinds.count(id) == 0) return;
    ::ShowWindow(::GetDlgItem(m_Window, id), shown ? SW_SHOW : SW_HIDE);
  }

  bool IsControlShown(int id) override {
    if (m_Kinds.count(id) == 0) return false;
    const HWND control = ::GetDlgItem(m_Window, id);
    return control != nullptr && (::GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0;
  }

  void SetFocus(int id) override {
    if (m_Kinds.count(id) != 0) ::SetFocus(::GetDlgItem(m_Window, id));
  }

  // Owned by the dialog; captioned as every box of the program is, so that
  // it is never the window a POS program finds by the agent's title.
  void MessageBox(std::string_view text, std::string_view caption) override {
    win32::ShowMessageBox(m_Window, text, caption, MB_OK);
  }

 private:
  bool Is(int id, ControlKind kind) const {
    const auto it = m_Kinds.find(id);
    return it != m_Kinds.end() && it->second == kind;
  }

  static std::size_t Deliver(const char* text, std::size_t length, char* buffer, std::size_t size) {
    const std::size_t n = Cp949Fit(text, length, size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
  }

  // What the handler does not fill: the list entries, the edit limits, the
  // icon.
  void Prepare() {
    for (const DialogControl& control : m_Template.controls) {
      if (control.kind == ControlKind::kDropList) {
        for (const std::string_view entry : control.items) {
          const std::string text(entry);
          ::SendDlgItemMessageA(m_Window, control.id, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(text.c_str()));
        }
      }
      if ((control.kind == ControlKind::kEdit || control.kind == ControlKind::kNumberEdit) &&
          control.max_bytes > 0) {
        ::SendDlgItemMessageA(m_Window, control.id, EM_LIMITTEXT, control.max_bytes, 0);
      }
      if (control.kind == ControlKind::kIcon && control.resource != 0) {
        const HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(control.resource));
        if (icon != nullptr)
          ::SendDlgItemMessageA(m_Window, control.id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      }
    }
  }

  void End(int result) { m_Result = result; }

  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_INITDIALOG: Prepare(); return m_Handler.OnInitDialog(*this) ? TRUE : FALSE;
      case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (id == IDOK && code == BN_CLICKED) {
          if (m_Handler.OnOK(*this)) End(kIdOk);
          return TRUE;
        }
        if (id == IDCANCEL) {
          m_Handler.OnCancel(*this);
          End(kIdCancel);
          return TRUE;
        }
        if (code == CBN_SELCHANGE && Is(id, ControlKind::kDropList)) {
          m_Handler.OnSelectionChanged(id, *this);
          return TRUE;
        }
        return FALSE;
      }
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header != nullptr && header->code == static_cast<UINT>(TCN_SELCHANGE) &&
            Is(static_cast<int>(header->idFrom), ControlKind::kTabStrip)) {
          m_Handler.OnSelectionChanged(static_cast<int>(header->idFrom), *this);
          return TRUE;
        }
        return FALSE;
      }
      case WM_CLOSE:
        m_Handler.OnCancel(*this);
        End(kIdCancel);
        return TRUE;
      default: return FALSE;
    }
  }

  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      ::SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
      reinterpret_cast<Win32Dialog*>(lparam)->m_Window = hwnd;
    }
    auto* dialog = reinterpret_cast<Win32Dialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    return dialog != nullptr ? dialog->OnMessage(message, wparam, lparam) : FALSE;
  }

  const DialogTemplate& m_Template;
  IDialogHandler& m_Handler;
  std::map<int, ControlKind> m_Kinds;
  HWND m_Window = nullptr;
  int m_Result = kDialogEnded;
};

class Win32DialogRunner final : public IDialogRunner {
 public:
  int RunModal(const DialogTemplate& dialog, IDialogHandler& handler) override {
    Win32Dialog running(dialog, handler);
    return running.Run();
  }
};

}  // namespace

std::unique_ptr<IDialogRunner> CreateDialogRunner() { return std::make_unique<Win32DialogRunner>(); }

}  // namespace platform

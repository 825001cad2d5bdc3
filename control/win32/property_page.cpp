#include "win32/property_page.h"

#include <new>

#include "win32/dll_module.h"
#include "win32/resource_ids.h"

namespace tarvox::win32 {
namespace {

// The page's size: 250 by 62 dialog units of its font, MS Sans Serif 8.
constexpr int kPageWidthUnits = 250;
constexpr int kPageHeightUnits = 62;

INT_PTR CALLBACK PageProcedure(HWND /*dialog*/, UINT message, WPARAM /*wparam*/, LPARAM /*lparam*/) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Dialog units in pixels, as the dialog manager converts them: a quarter of
// the font's average character width, an eighth of its height.
SIZE PageSizeInPixels() {
  SIZE size = {kPageWidthUnits * 6 / 4, kPageHeightUnits * 13 / 8};
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return size;
  const int height = -::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
  HFONT font =
      ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  if (font != nullptr) {
    HGDIOBJ old = ::SelectObject(screen, font);
    TEXTMETRICA metrics = {};
    SIZE letters = {};
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (::GetTextMetricsA(screen, &metrics) && ::GetTextExtentPoint32A(screen, kAlphabet, 52, &letters) &&
        letters.cx > 0) {
      const int average = (letters.cx / 26 + 1) / 2;
      size.cx = ::MulDiv(kPageWidthUnits, average, 4);
      size.cy = ::MulDiv(kPageHeightUnits, metrics.tmHeight, 8);
    }
    ::SelectObject(screen, old);
    ::DeleteObject(font);
  }
  ::ReleaseDC(nullptr, screen);
  return size;
}

LPOLESTR TaskMemCopy(const wchar_t* text, int length) {
  auto* out =
      static_cast<LPOLESTR>(::CoTaskMemAlloc((static_cast<std::size_t>(length) + 1) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  for (int i = 0; i < length; ++i) out[i] = text[i];
  out[length] = L'\0';
  return out;
}

}  // namespace

HRESULT TarvoxPropertyPage::Create(REFIID riid, void** out) {
  auto* page = new (std::nothrow) TarvoxPropertyPage();
  if (page == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = page->QueryInterface(riid, out);
  page->Release();
  return hr;
}

TarvoxPropertyPage::TarvoxPropertyPage() { ObjectCreated(); }

TarvoxPropertyPage::~TarvoxPropertyPage() {
  if (m_Dialog != nullptr) ::DestroyWindow(m_Dialog);
  ObjectDestroyed();
}

HRESULT TarvoxPropertyPage::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPage)) {
    *out = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG TarvoxPropertyPage::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_Refs)); }

ULONG TarvoxPropertyPage::Release() {
  const LONG left = ::InterlockedDecrement(&m_Refs);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT TarvoxPropertyPage::SetPageSite(IPropertyPageSite* site) {
  m_Site = ComPtr<IPropertyPageSite>::Share(site);
  return S_OK;
}

HRESULT TarvoxPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL /*modal*/) {
  if (m_Dialog != nullptr) return E_UNEXPECTED;
  m_Dialog = ::CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(IDD_PROPPAGE_TARVOX), parent,
                                  &PageProcedure, 0);
  if (m_Dialog == nullptr) return E_FAIL;
  if (rect != nullptr) Move(rect);
  return S_OK;
}

HRESULT TarvoxPropertyPage::Deactivate() {
  if (m_Dialog == nullptr) return E_UNEXPECTED;
  ::DestroyWindow(m_Dialog);
  m_Dialog = nullptr;
  return S_OK;
}

HRESULT TarvoxPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (info == nullptr) return E_POINTER;
  const wchar_t* caption = nullptr;
  const int length =
      ::LoadStringW(ModuleInstance(), IDS_TARVOX_PROPPAGE_CAPTION, reinterpret_cast<LPWSTR>(&caption), 0);
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = TaskMemCopy(caption != nullptr ? caption : L"", length > 0 ? length : 0);
  if (info->pszTitle == nullptr) return E_OUTOFMEMORY;
  info->size = PageSizeInPixels();
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

HRESULT TarvoxPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count > 0 && objects == nullptr) return E_POINTER;
  std::vector<ComPtr<IUnknown>> held;
  try {
    for (ULONG i = 0; i < count; ++i) held.push_back(ComPtr<IUnknown>::Share(objects[i]));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_Objects.swap(held);
  return S_OK;
}

HRESULT TarvoxPropertyPage::Show(UINT command) {
  if (m_Dialog == nullptr) return E_UNEXPECTED;
  ::ShowWindow(m_Dialog, static_cast<int>(command));
  return S_OK;
}

HRESULT TarvoxPropertyPage::Move(LPCRECT rect) {
  if (rect == nullptr) return E_POINTER;
  if (m_Dialog == nullptr) return E_UNEXPECTED;
  ::MoveWindow(m_Dialog, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

// Nothing on the page can change.
HRESULT TarvoxPropertyPage::IsPageDirty() { return S_FALSE; }

HRESULT TarvoxPropertyPage::Apply() { return S_OK; }

HRESULT TarvoxPropertyPage::Help(LPCOLESTR /*help_dir*/) { return E_NOTIMPL; }

HRESULT TarvoxPropertyPage::TranslateAccelerator(MSG* msg) {
  if (msg == nullptr) return E_POINTER;
  return (m_Dialog != nullptr && ::IsDialogMessageA(m_Dialog, msg)) ? S_OK : S_FALSE;
}

}  // namespace tarvox::win32

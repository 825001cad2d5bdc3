// tarvox_container.exe: a host for the Tarvox control, written against COM
// and Win32 alone. Every mode prints what it found as UTF-8 lines that the
// Linux test program compares.
//
//   tarvox_container dump KEY...          the keys (under HKEY_CLASSES_ROOT) with all below them
//   tarvox_container typeinfo DLL         the type library of DLL, the registered one, and the control's
//   tarvox_container version DLL          the version block's OLESelfRegister entry
//   tarvox_container call DLL EXPORT      LoadLibrary, then DllRegisterServer or DllUnregisterServer
//   tarvox_container script FILE ARG...   the control in a window, and FILE run as JScript beside it
//   tarvox_container script2 FILE ARG...  the same with two controls, Tarvox1 and Tarvox2, on one page
//   tarvox_container safety URL...        IObjectSafety on a page at each URL ("-" for no page)
//   tarvox_container draw                 IViewObject::Draw into a bitmap, and the in-place window's pixels
//   tarvox_container persist              IPersistStreamInit and IPersistPropertyBag round trips
//   tarvox_container about                AboutBox, closed by this program once it is seen
//   tarvox_container proppage             ISpecifyPropertyPages and the page itself
#include <windows.h>
#include <activscp.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>
#include <urlmon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kProgId[] = L"TARVOX.TarvoxCtrl.1";

// MinGW's uuid library lacks the script parser's interface identifiers.
#ifdef _WIN64
constexpr IID kIidActiveScriptParse = {
    0xc7ef7658, 0xe1ee, 0x480e, {0x97, 0xea, 0xd5, 0x2c, 0xb4, 0xd7, 0x6d, 0x17}};
#else
constexpr IID kIidActiveScriptParse = {
    0xbb1a2ae2, 0xa4f9, 0x11cf, {0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64}};
#endif

// ---- Small helpers ---------------------------------------------------------------

template <typename T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  ~Ptr() { Reset(); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

std::string Utf8(const wchar_t* text, int length = -1) {
  if (text == nullptr) return "";
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  if (length == 0) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Utf8(const std::wstring& text) { return Utf8(text.c_str(), static_cast<int>(text.size())); }

std::string GuidText(const GUID& guid) {
  wchar_t text[64] = {};
  StringFromGUID2(guid, text, 64);
  return Utf8(text);
}

void Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", value);
  return text;
}

// ---- dump ---------------------------------------------------------------------

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_BINARY: return "REG_BINARY";
    default: return "REG_" + std::to_string(type);
  }
}

bool LessNoCase(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; }

void DumpKey(HKEY parent, const std::wstring& path, const std::wstring& shown) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    Line("[" + Utf8(shown) + "] missing");
    return;
  }
  Line("[" + Utf8(shown) + "]");
  std::vector<std::pair<std::wstring, std::string>> values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_size = 16384;
    DWORD type = 0;
    BYTE data[8192];
    DWORD data_size = sizeof data;
    if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
    std::string value;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      const auto* text = reinterpret_cast<const wchar_t*>(data);
      std::size_t chars = data_size / sizeof(wchar_t);
      while (chars > 0 && text[chars - 1] == L'\0') --chars;
      value = Utf8(text, static_cast<int>(chars));
    } else if (type == REG_DWORD && data_size == 4) {
      value = std::to_string(*reinterpret_cast<const DWORD*>(data));
    } else {
      value = std::to_string(data_size) + " bytes";
    }
    values.emplace_back(name_size == 0 ? std::wstring(L"@") : std::wstring(name, name_size),
                        TypeName(type) + " " + value);
  }
  std::sort(values.begin(), values.end(),
            [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });
  for (const auto& [name, value] : values) Line("  " + Utf8(name) + " = " + value);
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_size = 256;
    if (RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, name_size);
  }
  RegCloseKey(key);
  std::sort(subkeys.begin(), subkeys.end(), LessNoCase);
  for (const std::wstring& sub : subkeys) DumpKey(parent, path + L"\\" + sub, shown + L"\\" + sub);
}

int Dump(int argc, wchar_t** argv) {
  for (int i = 2; i < argc; ++i) DumpKey(HKEY_CLASSES_ROOT, argv[i], argv[i]);
  return 0;
}

// ---- typeinfo -----------------------------------------------------------------

std::string VtName(VARTYPE vt) {
  switch (vt) {
    case VT_I4: return "long";
    case VT_BSTR: return "BSTR";
    case VT_VOID: return "void";
    case VT_HRESULT: return "HRESULT";
    case VT_I2: return "short";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_VARIANT: return "VARIANT";
    default: return "vt" + std::to_string(vt);
  }
}

std::string TypeFlags(WORD flags) {
  std::string out;
  const std::pair<WORD, const char*> known[] = {{TYPEFLAG_FCANCREATE, "creatable"},
                                                {TYPEFLAG_FHIDDEN, "hidden"},
                                                {TYPEFLAG_FCONTROL, "control"},
                                                {TYPEFLAG_FDUAL, "dual"},
                                                {TYPEFLAG_FDISPATCHABLE, "dispatchable"}};
  for (const auto& [bit, name] : known) {
    if ((flags & bit) != 0) out += std::string(out.empty() ? "" : ",") + name;
  }
  return out.empty() ? "none" : out;
}

std::string Documentation(ITypeInfo* info, MEMBERID member) {
  BSTR name = nullptr;
  BSTR help = nullptr;
  info->GetDocumentation(member, &name, &help, nullptr, nullptr);
  std::string out = "\"" + Utf8(help) + "\"";
  SysFreeString(name);
  SysFreeString(help);
  return out;
}

void DescribeFunctions(ITypeInfo* info, const TYPEATTR& attr) {
  for (UINT i = 0; i < attr.cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    BSTR names[8] = {};
    UINT count = 0;
    info->GetNames(func->memid, names, 8, &count);
    std::string line = "  method " + std::to_string(func->memid) + " " + VtName(func->elemdescFunc.tdesc.vt) +
                       " " + Utf8(names[0]) + "(";
    for (SHORT p = 0; p < func->cParams; ++p) {
      if (p > 0) line += ", ";
      line += VtName(func->lprgelemdescParam[p].tdesc.vt);
      if (static_cast<UINT>(p + 1) < count) line += " " + Utf8(names[p + 1]);
      if ((func->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FIN) != 0) line += " in";
    }
    line += ")";
    if (func->invkind != INVOKE_FUNC) line += " invkind=" + std::to_string(func->invkind);
    Line(line);
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(func);
  }
}

void DescribeType(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return;
  BSTR name = nullptr;
  info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  const char* kind = attr->typekind == TKIND_DISPATCH    ? "dispinterface"
                     : attr->typekind == TKIND_COCLASS   ? "coclass"
                     : attr->typekind == TKIND_INTERFACE ? "interface"
                                                         : "other";
  Line(std::string(kind) + " " + Utf8(name) + " " + GuidText(attr->guid) +
       " flags=" + TypeFlags(attr->wTypeFlags) + " help=" + Documentation(info, MEMBERID_NIL));
  SysFreeString(name);
  if (attr->typekind == TKIND_DISPATCH) DescribeFunctions(info, *attr);
  if (attr->typekind == TKIND_COCLASS) {
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
      HREFTYPE ref = 0;
      int flags = 0;
      Ptr<ITypeInfo> implemented;
      if (FAILED(info->GetRefTypeOfImplType(i, &ref)) ||
          FAILED(info->GetRefTypeInfo(ref, implemented.Out()))) {
        continue;
      }
      info->GetImplTypeFlags(i, &flags);
      BSTR impl_name = nullptr;
      implemented->GetDocumentation(MEMBERID_NIL, &impl_name, nullptr, nullptr, nullptr);
      std::string line = "  implements " + Utf8(impl_name);
      if ((flags & IMPLTYPEFLAG_FDEFAULT) != 0) line += " default";
      if ((flags & IMPLTYPEFLAG_FSOURCE) != 0) line += " source";
      Line(line);
      SysFreeString(impl_name);
    }
  }
  info->ReleaseTypeAttr(attr);
}

void DescribeLibrary(ITypeLib* library) {
  TLIBATTR* attr = nullptr;
  if (FAILED(library->GetLibAttr(&attr))) return;
  BSTR name = nullptr;
  BSTR help = nullptr;
  BSTR help_file = nullptr;
  library->GetDocumentation(-1, &name, &help, nullptr, &help_file);
  std::wstring file = help_file != nullptr ? help_file : L"";
  const std::size_t slash = file.find_last_of(L"\\/");
  if (slash != std::wstring::npos) file = file.substr(slash + 1);
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " %u.%u lcid=%lx control=%d", attr->wMajorVerNum, attr->wMinorVerNum,
                static_cast<unsigned long>(attr->lcid), (attr->wLibFlags & LIBFLAG_FCONTROL) != 0 ? 1 : 0);
  Line("library " + Utf8(name) + " " + GuidText(attr->guid) + numbers + " help=\"" + Utf8(help) +
       "\" helpfile=\"" + Utf8(file) + "\"");
  SysFreeString(name);
  SysFreeString(help);
  SysFreeString(help_file);
  library->ReleaseTLibAttr(attr);
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    Ptr<ITypeInfo> info;
    if (SUCCEEDED(library->GetTypeInfo(i, info.Out()))) DescribeType(info.get());
  }
}

HRESULT CreateControl(REFIID riid, void** out) {
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, out);
}

int TypeInfoMode(const wchar_t* dll) {
  Ptr<ITypeLib> own;
  HRESULT hr = LoadTypeLibEx(dll, REGKIND_NONE, own.Out());
  Line("== the module's TYPELIB 1: " + Hex(static_cast<unsigned long>(hr)));
  if (SUCCEEDED(hr)) DescribeLibrary(own.get());

  TLIBATTR* attr = nullptr;
  if (!own || FAILED(own->GetLibAttr(&attr))) return 1;
  const GUID libid = attr->guid;
  own->ReleaseTLibAttr(attr);
  Ptr<ITypeLib> registered;
  hr = LoadRegTypeLib(libid, 1, 0, 0x0409, registered.Out());
  Line("== registered 1.0 lcid 409: " + Hex(static_cast<unsigned long>(hr)));
  if (SUCCEEDED(hr)) DescribeLibrary(registered.get());

  Ptr<IDispatch> control;
  hr = CreateControl(IID_IDispatch, control.OutVoid());
  Line("== the control " + Utf8(kProgId) + ": " + Hex(static_cast<unsigned long>(hr)));
  if (FAILED(hr)) return 1;
  UINT count = 0;
  control->GetTypeInfoCount(&count);
  Line("type infos " + std::to_string(count));
  Ptr<ITypeInfo> dispatch_info;
  if (SUCCEEDED(control->GetTypeInfo(0, 0, dispatch_info.Out()))) DescribeType(dispatch_info.get());
  for (const wchar_t* member : {L"ReqVan", L"ReqLastData", L"AboutBox", L"reqvan", L"NoSuchMember"}) {
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = 0;
    hr = control->GetIDsOfNames(IID_NULL, &name, 1, 0x0409, &id);
    Line("dispid " + Utf8(member) + " " +
         (SUCCEEDED(hr) ? std::to_string(id) : Hex(static_cast<unsigned long>(hr))));
  }
  Ptr<IProvideClassInfo2> class_info;
  if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, class_info.OutVoid()))) {
    Ptr<ITypeInfo> coclass;
    if (SUCCEEDED(class_info->GetClassInfo(coclass.Out()))) DescribeType(coclass.get());
    GUID source = GUID_NULL;
    hr = class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
    Line("default source " + GuidText(source));
  }
  Ptr<IConnectionPointContainer> points;
  if (SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, points.OutVoid()))) {
    Ptr<IEnumConnectionPoints> all;
    if (SUCCEEDED(points->EnumConnectionPoints(all.Out()))) {
      IConnectionPoint* point = nullptr;
      ULONG fetched = 0;
      while (all->Next(1, &point, &fetched) == S_OK) {
        IID iid = GUID_NULL;
        point->GetConnectionInterface(&iid);
        Line("connection point " + GuidText(iid));
        point->Release();
      }
    }
  }
  return 0;
}

// ---- version, call -----------------------------------------------------------

int VersionMode(const wchar_t* dll) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(dll, &ignored);
  if (size == 0) {
    Line("no version block");
    return 1;
  }
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(dll, 0, size, block.data())) return 1;
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                     &length) &&
      length >= sizeof(Translation)) {
    char text[64];
    std::snprintf(text, sizeof text, "translation %04x %u", translations[0].language,
                  translations[0].code_page);
    Line(text);
  }
  wchar_t* value = nullptr;
  if (VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OLESelfRegister",
                     reinterpret_cast<void**>(&value), &length)) {
    Line("OLESelfRegister present");
  } else {
    Line("OLESelfRegister missing");
  }
  return 0;
}

int CallMode(const wchar_t* dll, const wchar_t* export_name) {
  HMODULE module = LoadLibraryW(dll);
  if (module == nullptr) {
    Line("LoadLibrary failed " + std::to_string(GetLastError()));
    return 1;
  }
  using Entry = HRESULT(STDAPICALLTYPE*)();
  auto entry =
      reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, Utf8(export_name).c_str())));
  if (entry == nullptr) {
    Line("no export " + Utf8(export_name));
    return 1;
  }
  Line(Utf8(export_name) + " " + Hex(static_cast<unsigned long>(entry())));
  return 0;
}

// ---- The site: a window, a moniker, in-place activation ---------------------------------

class Site final : public IOleClientSite, public IOleInPlaceSite {
 public:
  Site(HWND window, std::wstring url) : window_(window), url_(std::move(url)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the stack of its mode

  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD /*assign*/, DWORD which, IMoniker** out) override {
    *out = nullptr;
    if (url_.empty() || which != OLEWHICHMK_CONTAINER) return E_FAIL;
    return CreateURLMonikerEx(nullptr, url_.c_str(), out, URL_MK_UNIFORM);
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL /*show*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
    *out = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL /*enter*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
    ++activations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                             LPRECT position, LPRECT clip,
                                             LPOLEINPLACEFRAMEINFO info) override {
    *frame = nullptr;
    *document = nullptr;
    SetRect(position, 0, 0, 120, 60);
    SetRect(clip, 0, 0, 120, 60);
    info->fMDIApp = FALSE;
    info->hwndFrame = window_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE /*extent*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL /*undoable*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    ++deactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT /*rect*/) override { return S_OK; }

  int activations = 0;
  int deactivations = 0;

 private:
  HWND window_;
  std::wstring url_;
  ULONG refs_ = 1;
};

HWND MakeHostWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TarvoxTestContainer";
    RegisterClassW(&window_class);
    registered = true;
  }
  return CreateWindowExW(0, L"TarvoxTestContainer", L"Tarvox test container", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                         200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The control, created, sited and (optionally) in-place active.
struct EmbeddedControl {
  HWND host = nullptr;
  Site* site = nullptr;
  Ptr<IOleObject> object;
  Ptr<IDispatch> dispatch;
};

HRESULT Embed(EmbeddedControl& embedded, Site& site, bool activate) {
  embedded.site = &site;
  HRESULT hr = CreateControl(IID_IOleObject, embedded.object.OutVoid());
  if (FAILED(hr)) return hr;
  DWORD misc = 0;
  embedded.object->GetMiscStatus(DVASPECT_CONTENT, &misc);
  hr = embedded.object->SetClientSite(static_cast<IOleClientSite*>(&site));
  if (FAILED(hr)) return hr;
  Ptr<IPersistStreamInit> persist;
  if (SUCCEEDED(embedded.object->QueryInterface(IID_IPersistStreamInit, persist.OutVoid())))
    persist->InitNew();
  if (activate) {
    RECT rect = {0, 0, 120, 60};
    hr = embedded.object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(&site), 0,
                                 embedded.host, &rect);
    if (FAILED(hr)) return hr;
  }
  return embedded.object->QueryInterface(IID_IDispatch, embedded.dispatch.OutVoid());
}

void Unembed(EmbeddedControl& embedded) {
  if (embedded.object) {
    embedded.object->Close(OLECLOSE_NOSAVE);
    embedded.object->SetClientSite(nullptr);
  }
  embedded.dispatch.Reset();
  embedded.object.Reset();
}

void PumpFor(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD spent = GetTickCount() - start;
    if (spent >= milliseconds) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - spent, QS_ALLINPUT);
  }
}

// ---- script: the control in a window, and a JScript page beside it ---------------------

// What the script sees as "Container": Echo(text), Wait(ms), Argument(n).
class ContainerObject final : public IDispatch {
 public:
  explicit ContainerObject(std::vector<std::wstring> arguments) : arguments_(std::move(arguments)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const std::map<std::wstring, DISPID> kMembers = {{L"Echo", 1}, {L"Wait", 2}, {L"Argument", 3}};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      const auto it = kMembers.find(names[i]);
      ids[i] = it == kMembers.end() ? DISPID_UNKNOWN : it->second;
      if (it == kMembers.end()) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    VARIANT arg;
    VariantInit(&arg);
    if (params->cArgs >= 1) VariantCopy(&arg, &params->rgvarg[params->cArgs - 1]);
    HRESULT hr = S_OK;
    switch (id) {
      case 1:
        if (SUCCEEDED(VariantChangeType(&arg, &arg, 0, VT_BSTR)))
          Line(Utf8(arg.bstrVal, SysStringLen(arg.bstrVal)));
        break;
      case 2:
        if (SUCCEEDED(VariantChangeType(&arg, &arg, 0, VT_I4))) PumpFor(static_cast<DWORD>(arg.lVal));
        break;
      case 3:
        if (SUCCEEDED(VariantChangeType(&arg, &arg, 0, VT_I4)) && arg.lVal >= 0 &&
            static_cast<std::size_t>(arg.lVal) < arguments_.size() && result != nullptr) {
          result->vt = VT_BSTR;
          result->bstrVal = SysAllocString(arguments_[static_cast<std::size_t>(arg.lVal)].c_str());
        } else {
          hr = DISP_E_BADINDEX;
        }
        break;
      default: hr = DISP_E_MEMBERNOTFOUND;
    }
    VariantClear(&arg);
    return hr;
  }

 private:
  std::vector<std::wstring> arguments_;
};

class ScriptSite final : public IActiveScriptSite {
 public:
  ScriptSite(IUnknown* control, IUnknown* container, IUnknown* second = nullptr)
      : control_(control), container_(container), second_(second) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IActiveScriptSite)) {
      *out = static_cast<IActiveScriptSite*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override {
    *lcid = 0x0409;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unknown,
                                        ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    if (unknown != nullptr) *unknown = nullptr;
    IUnknown* item = nullptr;
    if (std::wcscmp(name, L"Tarvox1") == 0) item = control_;
    if (std::wcscmp(name, L"Tarvox2") == 0) item = second_;
    if (std::wcscmp(name, L"Container") == 0) item = container_;
    if (item == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    if ((mask & SCRIPTINFO_IUNKNOWN) != 0 && unknown != nullptr) {
      item->AddRef();
      *unknown = item;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* version) override {
    *version = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info = {};
    error->GetExceptionInfo(&info);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    error->GetSourcePosition(&context, &line, &column);
    Line("script error line " + std::to_string(line + 1) + ": " + Utf8(info.bstrDescription) + " " +
         Hex(static_cast<unsigned long>(info.scode)));
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    ++errors;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

  int errors = 0;

 private:
  IUnknown* control_;
  IUnknown* container_;
  IUnknown* second_;
};

// The control's events, bound to the script's functions as a page binds
// them: the event's name from the control's own class information, and the
// function "<item>_<event>" of the script.
class EventBinder final : public IDispatch {
 public:
  EventBinder(IActiveScript& script, ITypeInfo& source, std::wstring item = L"Tarvox1")
      : script_(script), source_(source), item_(std::move(item)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, events_iid)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    ++events;
    BSTR name = nullptr;
    UINT count = 0;
    if (FAILED(source_.GetNames(id, &name, 1, &count)) || count == 0) {
      Line("event with unknown dispid " + std::to_string(id));
      return S_OK;
    }
    std::wstring function = item_ + L"_" + std::wstring(name);
    SysFreeString(name);
    Ptr<IDispatch> global;
    if (FAILED(script_.GetScriptDispatch(nullptr, global.Out()))) return S_OK;
    LPOLESTR member = function.data();
    DISPID function_id = 0;
    if (FAILED(global->GetIDsOfNames(IID_NULL, &member, 1, 0x0409, &function_id))) {
      Line("no handler " + Utf8(function));
      return S_OK;
    }
    VARIANT ignored;
    VariantInit(&ignored);
    global->Invoke(function_id, IID_NULL, 0x0409, DISPATCH_METHOD, params, &ignored, nullptr, nullptr);
    VariantClear(&ignored);
    return S_OK;
  }

  IID events_iid = GUID_NULL;
  int events = 0;

 private:
  IActiveScript& script_;
  ITypeInfo& source_;
  std::wstring item_;
};

std::wstring ReadScript(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(1 << 20, '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

// The default source interface's type information, through the control's
// class information, as a page's script engine finds it.
bool FindSource(IDispatch* control, IID& iid, Ptr<ITypeInfo>& source) {
  Ptr<IProvideClassInfo2> class_info;
  if (FAILED(control->QueryInterface(IID_IProvideClassInfo2, class_info.OutVoid()))) return false;
  if (FAILED(class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &iid))) return false;
  Ptr<ITypeInfo> coclass;
  if (FAILED(class_info->GetClassInfo(coclass.Out()))) return false;
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr))) return false;
  const UINT impls = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < impls; ++i) {
    int flags = 0;
    HREFTYPE ref = 0;
    coclass->GetImplTypeFlags(i, &flags);
    if ((flags & IMPLTYPEFLAG_FSOURCE) == 0 || (flags & IMPLTYPEFLAG_FDEFAULT) == 0) continue;
    if (SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)) &&
        SUCCEEDED(coclass->GetRefTypeInfo(ref, source.Out()))) {
      return true;
    }
  }
  return false;
}

// The JScript engine and its parser, as a page's script host has them.
bool NewJScript(Ptr<IActiveScript>& script, Ptr<IActiveScriptParse>& parse) {
  CLSID jscript;
  return SUCCEEDED(CLSIDFromProgID(L"JScript", &jscript)) &&
         SUCCEEDED(
             CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, script.OutVoid())) &&
         SUCCEEDED(script->QueryInterface(kIidActiveScriptParse, parse.OutVoid()));
}

// `sink` connected to the control's events `iid`; Unadvise with `cookie`.
bool Advise(IDispatch* control, const IID& iid, IDispatch* sink, Ptr<IConnectionPoint>& point,
            DWORD& cookie) {
  Ptr<IConnectionPointContainer> points;
  return SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, points.OutVoid())) &&
         SUCCEEDED(points->FindConnectionPoint(iid, point.Out())) && SUCCEEDED(point->Advise(sink, &cookie));
}

int ScriptMode(const wchar_t* script_path, std::vector<std::wstring> arguments) {
  const std::wstring code = ReadScript(script_path);
  if (code.empty()) {
    Line("cannot read the script");
    return 1;
  }
  EmbeddedControl embedded;
  embedded.host = MakeHostWindow();
  Site site(embedded.host, L"");
  HRESULT hr = Embed(embedded, site, true);
  Line("embedded " + Hex(static_cast<unsigned long>(hr)));
  if (FAILED(hr)) return 1;
  Ptr<IOleInPlaceObject> in_place;
  HWND control_window = nullptr;
  if (SUCCEEDED(embedded.object->QueryInterface(IID_IOleInPlaceObject, in_place.OutVoid()))) {
    in_place->GetWindow(&control_window);
  }
  Line(std::string("control window ") +
       (control_window != nullptr && IsWindow(control_window) ? "created" : "missing"));

  Ptr<IActiveScript> script;
  Ptr<IActiveScriptParse> parse;
  if (!NewJScript(script, parse)) {
    Line("no JScript engine");
    return 1;
  }
  ContainerObject container(std::move(arguments));
  ScriptSite script_site(embedded.dispatch.get(), static_cast<IDispatch*>(&container));
  script->SetScriptSite(&script_site);
  parse->InitNew();
  script->AddNamedItem(L"Tarvox1", SCRIPTITEM_ISVISIBLE);
  script->AddNamedItem(L"Container", SCRIPTITEM_ISVISIBLE);

  IID events_iid = GUID_NULL;
  Ptr<ITypeInfo> source;
  if (!FindSource(embedded.dispatch.get(), events_iid, source)) {
    Line("no event source");
    return 1;
  }
  EventBinder binder(*script.get(), *source.get());
  binder.events_iid = events_iid;
  Ptr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (!Advise(embedded.dispatch.get(), events_iid, &binder, point, cookie)) {
    Line("cannot connect to the events");
    return 1;
  }
  hr = parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr,
                              nullptr);
  if (SUCCEEDED(hr)) hr = script->SetScriptState(SCRIPTSTATE_CONNECTED);
  Line("script ran " + Hex(static_cast<unsigned long>(hr)) + " events " + std::to_string(binder.events));
  point->Unadvise(cookie);
  script->Close();
  Unembed(embedded);
  Line("window after close " +
       std::string(control_window != nullptr && IsWindow(control_window) ? "alive" : "gone") +
       " activations " + std::to_string(site.activations) + " deactivations " +
       std::to_string(site.deactivations));
  DestroyWindow(embedded.host);
  return (FAILED(hr) || script_site.errors > 0) ? 1 : 0;
}

// Two controls on one page, each with its own events bound to
// "Tarvox1_..." and "Tarvox2_...".
int ScriptTwoMode(const wchar_t* script_path, std::vector<std::wstring> arguments) {
  const std::wstring code = ReadScript(script_path);
  if (code.empty()) {
    Line("cannot read the script");
    return 1;
  }
  HWND host = MakeHostWindow();
  EmbeddedControl first;
  EmbeddedControl second;
  first.host = host;
  second.host = host;
  Site first_site(host, L"");
  Site second_site(host, L"");
  HRESULT hr = Embed(first, first_site, true);
  if (SUCCEEDED(hr)) hr = Embed(second, second_site, true);
  Line("embedded " + Hex(static_cast<unsigned long>(hr)));
  if (FAILED(hr)) return 1;

  Ptr<IActiveScript> script;
  Ptr<IActiveScriptParse> parse;
  if (!NewJScript(script, parse)) {
    Line("no JScript engine");
    return 1;
  }
  ContainerObject container(std::move(arguments));
  ScriptSite script_site(first.dispatch.get(), static_cast<IDispatch*>(&container), second.dispatch.get());
  script->SetScriptSite(&script_site);
  parse->InitNew();
  script->AddNamedItem(L"Tarvox1", SCRIPTITEM_ISVISIBLE);
  script->AddNamedItem(L"Tarvox2", SCRIPTITEM_ISVISIBLE);
  script->AddNamedItem(L"Container", SCRIPTITEM_ISVISIBLE);

  IID events_iid = GUID_NULL;
  Ptr<ITypeInfo> source;
  if (!FindSource(first.dispatch.get(), events_iid, source)) {
    Line("no event source");
    return 1;
  }
  EventBinder first_binder(*script.get(), *source.get(), L"Tarvox1");
  EventBinder second_binder(*script.get(), *source.get(), L"Tarvox2");
  first_binder.events_iid = events_iid;
  second_binder.events_iid = events_iid;
  Ptr<IConnectionPoint> first_point;
  Ptr<IConnectionPoint> second_point;
  DWORD first_cookie = 0;
  DWORD second_cookie = 0;
  if (!Advise(first.dispatch.get(), events_iid, &first_binder, first_point, first_cookie) ||
      !Advise(second.dispatch.get(), events_iid, &second_binder, second_point, second_cookie)) {
    Line("cannot connect to the events");
    return 1;
  }
  hr = parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr,
                              nullptr);
  if (SUCCEEDED(hr)) hr = script->SetScriptState(SCRIPTSTATE_CONNECTED);
  Line("script ran " + Hex(static_cast<unsigned long>(hr)) + " events " +
       std::to_string(first_binder.events) + " " + std::to_string(second_binder.events));
  first_point->Unadvise(first_cookie);
  second_point->Unadvise(second_cookie);
  script->Close();
  Unembed(second);
  Unembed(first);
  DestroyWindow(host);
  return (FAILED(hr) || script_site.errors > 0) ? 1 : 0;
}

// ---- safety -------------------------------------------------------------------------------

int SafetyMode(int argc, wchar_t** argv) {
  const HWND host = MakeHostWindow();
  for (int i = 2; i < argc; ++i) {
    const std::wstring url = std::wcscmp(argv[i], L"-") == 0 ? L"" : argv[i];
    EmbeddedControl embedded;
    embedded.host = host;
    Site site(host, url);
    HRESULT hr = Embed(embedded, site, false);
    if (FAILED(hr)) {
      Line("embed failed " + Hex(static_cast<unsigned long>(hr)));
      return 1;
    }
    Ptr<IObjectSafety> safety;
    hr = embedded.object->QueryInterface(IID_IObjectSafety, safety.OutVoid());
    if (FAILED(hr)) {
      Line("no IObjectSafety");
      return 1;
    }
    std::string line = "page=" + (url.empty() ? std::string("-") : Utf8(url));
    const std::pair<const char*, std::pair<const IID*, DWORD>> asks[] = {
        {"script", {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER}},
        {"init", {&IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA}},
    };
    for (const auto& [label, ask] : asks) {
      DWORD supported = 0;
      DWORD enabled = 0;
      const HRESULT got = safety->GetInterfaceSafetyOptions(*ask.first, &supported, &enabled);
      const HRESULT set = safety->SetInterfaceSafetyOptions(*ask.first, ask.second, ask.second);
      DWORD after = 0;
      safety->GetInterfaceSafetyOptions(*ask.first, &supported, &after);
      line += std::string(" ") + label + ":supported=" + std::to_string(supported) +
              (SUCCEEDED(got) ? "" : "!") + ",set=" + (SUCCEEDED(set) ? "ok" : "refused") +
              ",enabled=" + std::to_string(after);
    }
    // Disabling is always taken.
    const HRESULT off =
        safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0);
    line += std::string(" off=") + (SUCCEEDED(off) ? "ok" : "refused");
    DWORD supported = 0;
    DWORD enabled = 0;
    const HRESULT other = safety->GetInterfaceSafetyOptions(IID_IOleObject, &supported, &enabled);
    line += " other=" + Hex(static_cast<unsigned long>(other));
    Line(line);
    Unembed(embedded);
  }
  DestroyWindow(host);
  return 0;
}

// ---- draw ---------------------------------------------------------------------------------

std::string PixelName(COLORREF pixel) {
  if (pixel == RGB(255, 255, 255)) return "white";
  if (pixel == RGB(0, 0, 0)) return "black";
  char text[16];
  std::snprintf(text, sizeof text, "%06lx", static_cast<unsigned long>(pixel));
  return text;
}

std::string Pixels(HDC dc, const RECT& r) {
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  // A corner outside the ellipse, the ellipse's outline at the left middle
  // and the top middle, and its inside at the centre.
  return "corner=" + PixelName(GetPixel(dc, r.left + 1, r.top + 1)) +
         " left=" + PixelName(GetPixel(dc, r.left, cy)) + " top=" + PixelName(GetPixel(dc, cx, r.top)) +
         " centre=" + PixelName(GetPixel(dc, cx, cy));
}

int DrawMode() {
  Ptr<IViewObject> view;
  HRESULT hr = CreateControl(IID_IViewObject, view.OutVoid());
  if (FAILED(hr)) return 1;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 100;
  info.bmiHeader.biHeight = 60;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Grey first: what the control does not paint stays grey.
  RECT all = {0, 0, 100, 60};
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  RECTL bounds = {10, 10, 90, 50};
  hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  Line("draw " + Hex(static_cast<unsigned long>(hr)) + " " + Pixels(dc, {10, 10, 90, 50}) +
       " outside=" + PixelName(GetPixel(dc, 5, 5)));
  hr = view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  Line("icon aspect " + Hex(static_cast<unsigned long>(hr)));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return 0;
}

// ---- persist ------------------------------------------------------------------------------

class MemoryBag final : public IPropertyBag {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyBag)) {
      *out = static_cast<IPropertyBag*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(it->second.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override {
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, value, 0, VT_BSTR))) return E_FAIL;
    values[name] = text.bstrVal;
    VariantClear(&text);
    return S_OK;
  }
  std::map<std::wstring, std::wstring> values;
};

int PersistMode() {
  Ptr<IPersistStreamInit> persist;
  if (FAILED(CreateControl(IID_IPersistStreamInit, persist.OutVoid()))) return 1;
  persist->InitNew();
  Ptr<IOleObject> object;
  persist->QueryInterface(IID_IOleObject, object.OutVoid());
  SIZEL extent = {5000, 2500};
  object->SetExtent(DVASPECT_CONTENT, &extent);
  Line(std::string("dirty after SetExtent ") + (persist->IsDirty() == S_OK ? "yes" : "no"));
  ULARGE_INTEGER size_max = {};
  persist->GetSizeMax(&size_max);
  Ptr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  HRESULT hr = persist->Save(stream.get(), TRUE);
  STATSTG stat = {};
  stream->Stat(&stat, STATFLAG_NONAME);
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream.get(), &memory);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(memory));
  std::string hex;
  for (ULONGLONG i = 0; i < stat.cbSize.QuadPart; ++i) {
    char two[4];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  GlobalUnlock(memory);
  Line("stream save " + Hex(static_cast<unsigned long>(hr)) + " size " +
       std::to_string(stat.cbSize.QuadPart) + " max " + std::to_string(size_max.QuadPart) + " bytes " + hex);
  Line(std::string("dirty after Save ") + (persist->IsDirty() == S_OK ? "yes" : "no"));

  // Into a new control.
  Ptr<IPersistStreamInit> second;
  CreateControl(IID_IPersistStreamInit, second.OutVoid());
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  hr = second->Load(stream.get());
  Ptr<IOleObject> second_object;
  second->QueryInterface(IID_IOleObject, second_object.OutVoid());
  SIZEL loaded = {};
  second_object->GetExtent(DVASPECT_CONTENT, &loaded);
  Line("stream load " + Hex(static_cast<unsigned long>(hr)) + " extent " + std::to_string(loaded.cx) + "x" +
       std::to_string(loaded.cy));
  // A stream too short for the control's state.
  Ptr<IStream> short_stream;
  CreateStreamOnHGlobal(nullptr, TRUE, short_stream.Out());
  const BYTE four[4] = {0, 0, 1, 0};
  short_stream->Write(four, 4, nullptr);
  short_stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  hr = second->Load(short_stream.get());
  Line("short stream load " + Hex(static_cast<unsigned long>(hr)));

  Ptr<IPersistPropertyBag> bag_persist;
  persist->QueryInterface(IID_IPersistPropertyBag, bag_persist.OutVoid());
  MemoryBag bag;
  hr = bag_persist->Save(&bag, TRUE, TRUE);
  std::string saved;
  for (const auto& [name, value] : bag.values) saved += " " + Utf8(name) + "=" + Utf8(value);
  Line("bag save " + Hex(static_cast<unsigned long>(hr)) + saved);
  MemoryBag page_params;
  page_params.values[L"_Version"] = L"65536";
  page_params.values[L"_ExtentX"] = L"1234";
  page_params.values[L"_ExtentY"] = L"not a number";
  hr = bag_persist->Load(&page_params, nullptr);
  SIZEL from_bag = {};
  object->GetExtent(DVASPECT_CONTENT, &from_bag);
  Line("bag load " + Hex(static_cast<unsigned long>(hr)) + " extent " + std::to_string(from_bag.cx) + "x" +
       std::to_string(from_bag.cy));
  return 0;
}

// ---- about --------------------------------------------------------------------------------

struct AboutSeen {
  DWORD thread = 0;
  std::string report;
};

BOOL CALLBACK ChildText(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<AboutSeen*>(param);
  wchar_t class_name[64] = {};
  wchar_t text[256] = {};
  GetClassNameW(child, class_name, 64);
  GetWindowTextW(child, text, 256);
  std::string shown = "\"" + Utf8(text) + "\"";
  if (_wcsicmp(class_name, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    shown = SendMessageW(child, STM_GETICON, 0, 0) != 0 ? "icon" : "no icon";
  }
  seen->report += " [" + Utf8(class_name) + " " + std::to_string(GetDlgCtrlID(child)) + " " + shown + "]";
  return TRUE;
}

BOOL CALLBACK FindAbout(HWND window, LPARAM param) {
  auto* seen = reinterpret_cast<AboutSeen*>(param);
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  if (std::wcscmp(caption, L"About Tarvox Control") != 0 || !IsWindowVisible(window)) return TRUE;
  RECT client = {};
  GetClientRect(window, &client);
  RECT units = {0, 0, 260, 55};
  MapDialogRect(window, &units);
  seen->report = "caption \"" + Utf8(caption) + "\" client " + std::to_string(client.right) + "x" +
                 std::to_string(client.bottom) + " units " + std::to_string(units.right) + "x" +
                 std::to_string(units.bottom) +
                 " style modal=" + ((GetWindowLongW(window, GWL_STYLE) & DS_MODALFRAME) != 0 ? "1" : "0") +
                 " sysmenu=" + ((GetWindowLongW(window, GWL_STYLE) & WS_SYSMENU) != 0 ? "1" : "0");
  EnumChildWindows(window, ChildText, param);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return FALSE;
}

AboutSeen g_about;

VOID CALLBACK LookForAbout(HWND, UINT, UINT_PTR, DWORD) {
  if (g_about.report.empty())
    EnumThreadWindows(g_about.thread, FindAbout, reinterpret_cast<LPARAM>(&g_about));
}

int AboutMode() {
  Ptr<IDispatch> control;
  if (FAILED(CreateControl(IID_IDispatch, control.OutVoid()))) return 1;
  g_about.thread = GetCurrentThreadId();
  // The box is modal: a timer of this thread, which its loop dispatches,
  // finds it, reads it and presses OK.
  SetTimer(nullptr, 0, 100, LookForAbout);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  const DWORD start = GetTickCount();
  const HRESULT hr =
      control->Invoke(-552, IID_NULL, 0x0409, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  Line("about " + Hex(static_cast<unsigned long>(hr)) + " " + g_about.report);
  Line(std::string("returned after close ") + (GetTickCount() - start < 20000 ? "yes" : "no"));
  return g_about.report.empty() ? 1 : 0;
}

// ---- proppage -----------------------------------------------------------------------------

int PropPageMode() {
  Ptr<ISpecifyPropertyPages> specify;
  if (FAILED(CreateControl(IID_ISpecifyPropertyPages, specify.OutVoid()))) return 1;
  CAUUID pages = {};
  HRESULT hr = specify->GetPages(&pages);
  std::string line =
      "pages " + Hex(static_cast<unsigned long>(hr)) + " count " + std::to_string(pages.cElems);
  for (ULONG i = 0; i < pages.cElems; ++i) line += " " + GuidText(pages.pElems[i]);
  Line(line);
  if (pages.cElems == 0) return 1;
  Ptr<IPropertyPage> page;
  hr = CoCreateInstance(pages.pElems[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.OutVoid());
  CoTaskMemFree(pages.pElems);
  Line("page created " + Hex(static_cast<unsigned long>(hr)));
  if (FAILED(hr)) return 1;
  PROPPAGEINFO info = {};
  info.cb = sizeof info;
  hr = page->GetPageInfo(&info);
  Line("page info " + Hex(static_cast<unsigned long>(hr)) + " title \"" + Utf8(info.pszTitle) + "\" size " +
       (info.size.cx > 0 && info.size.cy > 0 ? "positive" : "empty"));
  CoTaskMemFree(info.pszTitle);
  const HWND host = MakeHostWindow();
  IUnknown* object = specify.get();
  page->SetObjects(1, &object);
  RECT rect = {0, 0, 300, 100};
  hr = page->Activate(host, &rect, TRUE);
  AboutSeen texts;
  EnumChildWindows(host, ChildText, reinterpret_cast<LPARAM>(&texts));
  Line("page active " + Hex(static_cast<unsigned long>(hr)) + texts.report);
  Line(std::string("dirty ") + (page->IsPageDirty() == S_OK ? "yes" : "no") + " apply " +
       Hex(static_cast<unsigned long>(page->Apply())));
  page->Deactivate();
  page->SetObjects(0, nullptr);
  DestroyWindow(host);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  if (FAILED(OleInitialize(nullptr))) return 3;
  const std::wstring mode = argv[1];
  int status = 2;
  if (mode == L"dump") {
    status = Dump(argc, argv);
  } else if (mode == L"typeinfo" && argc == 3) {
    status = TypeInfoMode(argv[2]);
  } else if (mode == L"version" && argc == 3) {
    status = VersionMode(argv[2]);
  } else if (mode == L"call" && argc == 4) {
    status = CallMode(argv[2], argv[3]);
  } else if (mode == L"script2" && argc >= 3) {
    status = ScriptTwoMode(argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
  } else if (mode == L"script" && argc >= 3) {
    status = ScriptMode(argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
  } else if (mode == L"safety") {
    status = SafetyMode(argc, argv);
  } else if (mode == L"draw") {
    status = DrawMode();
  } else if (mode == L"persist") {
    status = PersistMode();
  } else if (mode == L"about") {
    status = AboutMode();
  } else if (mode == L"proppage") {
    status = PropPageMode();
  }
  OleUninitialize();
  return status;
}

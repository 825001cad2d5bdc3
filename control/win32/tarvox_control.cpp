#include "win32/tarvox_control.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

#include "core/tarvox_identity.h"
#include "core/tarvox_module.h"
#include "ports/platform_ports.h"
#include "win32/about_box.h"
#include "win32/ansi_text.h"
#include "win32/dll_module.h"
#include "win32/page_origin.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

namespace id = identity;

constexpr wchar_t kWindowClass[] = L"TarvoxControlWindow";
constexpr char kMessageBoxCaption[] = "Tarvox";

// What every control of the module shares: the agent's window, the areas,
// the status file and the answer file; none keeps state of its own.
struct Services {
  PlatformAgentWindow window;
  PlatformAreaOpener areas;
  PlatformStatusFile status;
  PlatformFileReader files;
  struct : ISleeper {
    void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }
  } sleeper;
  TarvoxServices services{window, areas, status, files, sleeper, AnswerFilePath()};
};

TarvoxServices& SharedServices() {
  static Services services;
  return services.services;
}

// One module of controls per thread, that is per apartment and so per page
// (a browser gives each page's controls the page's own thread): events
// found by one page's control go through that page's most recent control,
// never through a control another thread owns.
class ThreadModules {
 public:
  TarvoxModule& Of(DWORD thread) {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    std::unique_ptr<TarvoxModule>& module = m_Modules[thread];
    if (!module) module = std::make_unique<TarvoxModule>();
    return *module;
  }
  void ForgetIfUnused(DWORD thread) {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Modules.find(thread);
    if (it != m_Modules.end() && it->second->live_controls() == 0) m_Modules.erase(it);
  }

 private:
  std::mutex m_Mutex;
  std::map<DWORD, std::unique_ptr<TarvoxModule>> m_Modules;
};

ThreadModules& Modules() {
  static ThreadModules modules;
  return modules;
}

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

// The safety options that mean something for each kind of interface.
enum class SafetyKind { kNone, kScripting, kInitializing };

SafetyKind SafetyKindOf(REFIID riid) {
  if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID__DTarvox)) return SafetyKind::kScripting;
  if (IsEqualIID(riid, IID_IPersistPropertyBag) || IsEqualIID(riid, IID_IPersistStreamInit)) {
    return SafetyKind::kInitializing;
  }
  return SafetyKind::kNone;
}

DWORD SafetyOption(SafetyKind kind) {
  switch (kind) {
    case SafetyKind::kScripting: return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    case SafetyKind::kInitializing: return INTERFACESAFE_FOR_UNTRUSTED_DATA;
    case SafetyKind::kNone: break;
  }
  return 0;
}

std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

HRESULT NoArguments(const DISPPARAMS* params) {
  if (params == nullptr) return S_OK;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

}  // namespace

void UnregisterControlWindowClass() {
  if (g_class_registered) ::UnregisterClassW(kWindowClass, ModuleInstance());
}

HRESULT TarvoxControl::Create(REFIID riid, void** out) {
  auto* control = new (std::nothrow) TarvoxControl();
  if (control == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = control->QueryInterface(riid, out);
  control->Release();
  return hr;
}

TarvoxControl::TarvoxControl()
    : m_Thread(::GetCurrentThreadId()),
      m_Module(Modules().Of(m_Thread)),
      m_Events(*static_cast<IDispatch*>(this), *static_cast<IConnectionPointContainer*>(this)) {
  ObjectCreated();
  m_Ctrl = std::make_unique<CTarvoxCtrl>(
      m_Module, SharedServices(),
      ControlSite{*static_cast<IControlWindow*>(this), *static_cast<IEventSink*>(this),
                  *static_cast<IMessageBox*>(this), *static_cast<ITrace*>(this)});
}

TarvoxControl::~TarvoxControl() {
  if (m_Window != nullptr) ::DestroyWindow(m_Window);
  m_Ctrl.reset();
  Modules().ForgetIfUnused(m_Thread);
  m_Events.UnadviseAll();
  ObjectDestroyed();
}

HRESULT TarvoxControl::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID__DTarvox)) {
    *out = static_cast<IDispatch*>(this);
  } else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2)) {
    *out = static_cast<IProvideClassInfo2*>(this);
  } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
    *out = static_cast<IConnectionPointContainer*>(this);
  } else if (IsEqualIID(riid, IID_IOleObject)) {
    *out = static_cast<IOleObject*>(this);
  } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject)) {
    *out = static_cast<IOleInPlaceObject*>(this);
  } else if (IsEqualIID(riid, IID_IOleControl)) {
    *out = static_cast<IOleControl*>(this);
  } else if (IsEqualIID(riid, IID_IViewObject) || IsEqualIID(riid, IID_IViewObject2)) {
    *out = static_cast<IViewObject2*>(this);
  } else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStreamInit)) {
    *out = static_cast<IPersistStreamInit*>(this);
  } else if (IsEqualIID(riid, IID_IPersistPropertyBag)) {
    *out = static_cast<IPersistPropertyBag*>(this);
  } else if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
    *out = static_cast<ISpecifyPropertyPages*>(this);
  } else if (IsEqualIID(riid, IID_IObjectSafety)) {
    *out = static_cast<IObjectSafety*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The control is apartment-threaded: its references are counted on its own
// thread, but the count stays exact if a host slips.
ULONG TarvoxControl::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_Refs)); }

ULONG TarvoxControl::Release() {
  const LONG left = ::InterlockedDecrement(&m_Refs);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// ---- The dispatch interface ---------------------------------------------------

HRESULT TarvoxControl::LoadTypeLibrary() {
  if (m_DispatchInfo) return S_OK;
  // TYPELIB 1 of the module itself, whether it is registered or not.
  HRESULT hr = ::LoadTypeLibEx(ModulePathWide().c_str(), REGKIND_NONE, m_TypeLibrary.Out());
  if (FAILED(hr)) return hr;
  hr = m_TypeLibrary->GetTypeInfoOfGuid(DIID__DTarvox, m_DispatchInfo.Out());
  return hr;
}

HRESULT TarvoxControl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TarvoxControl::GetTypeInfo(UINT index, LCID /*lcid*/, ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  const HRESULT hr = LoadTypeLibrary();
  if (FAILED(hr)) return hr;
  *out = ComPtr<ITypeInfo>(m_DispatchInfo).Detach();
  return S_OK;
}

HRESULT TarvoxControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID /*lcid*/, DISPID* ids) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const HRESULT hr = LoadTypeLibrary();
  if (FAILED(hr)) return hr;
  return m_DispatchInfo->GetIDsOfNames(names, count, ids);
}

HRESULT TarvoxControl::Invoke(DISPID member, REFIID riid, LCID /*lcid*/, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* /*exception*/, UINT* arg_error) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // The control has methods only: a property of that name is not there.
  if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  // A handler the call runs may let the page release the control.
  const ComPtr<IDispatch> keep = ComPtr<IDispatch>::Share(static_cast<IDispatch*>(this));
  try {
    switch (member) {
      case id::kDispidReqVan: return CallReqVan(params, result, arg_error);
      case id::kDispidReqLastData: return CallReqLastData(params, result);
      case id::kDispidAboutBox: return CallAboutBox(params);
      default: return DISP_E_MEMBERNOTFOUND;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TarvoxControl::CallReqVan(DISPPARAMS* params, VARIANT* result, UINT* arg_error) {
  if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  VARIANT text;
  ::VariantInit(&text);
  if (FAILED(::VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
    if (arg_error != nullptr) *arg_error = 0;
    return DISP_E_TYPEMISMATCH;
  }
  // One more UTF-16 unit than the longest request is enough to tell a
  // request that is too long (each unit gives at least one byte).
  const std::string request = ToAnsi(text.bstrVal, ::SysStringLen(text.bstrVal), kMaxRequestChars + 1);
  ::VariantClear(&text);
  const std::int32_t answer = m_Ctrl->ReqVan(request);
  if (result != nullptr) {
    ::VariantInit(result);
    result->vt = VT_I4;
    result->lVal = answer;
  }
  return S_OK;
}

HRESULT TarvoxControl::CallReqLastData(DISPPARAMS* params, VARIANT* result) {
  if (const HRESULT hr = NoArguments(params); FAILED(hr)) return hr;
  const std::string last = m_Ctrl->ReqLastData();
  if (result == nullptr) return S_OK;
  ::VariantInit(result);
  BSTR text = ToBstr(last);
  if (text == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  result->bstrVal = text;
  return S_OK;
}

HRESULT TarvoxControl::CallAboutBox(DISPPARAMS* params) {
  if (const HRESULT hr = NoArguments(params); FAILED(hr)) return hr;
  ShowAboutBox(OwnerWindow());
  return S_OK;
}

HWND TarvoxControl::OwnerWindow() const {
  if (m_Window != nullptr) return ::GetAncestor(m_Window, GA_ROOT);
  if (m_InPlaceSite) {
    HWND site_window = nullptr;
    if (SUCCEEDED(m_InPlaceSite->GetWindow(&site_window))) return site_window;
  }
  return ::GetActiveWindow();
}

// ---- Class information and the event ------------------------------------------

HRESULT TarvoxControl::GetClassInfo(ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const HRESULT hr = LoadTypeLibrary();
  if (FAILED(hr)) return hr;
  return m_TypeLibrary->GetTypeInfoOfGuid(CLSID_Tarvox, out);
}

HRESULT TarvoxControl::GetGUID(DWORD kind, GUID* out) {
  if (out == nullptr) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *out = GUID_NULL;
    return E_INVALIDARG;
  }
  *out = DIID__DTarvoxEvents;
  return S_OK;
}

HRESULT TarvoxControl::EnumConnectionPoints(IEnumConnectionPoints** out) {
  return NewConnectionPointEnumerator(&m_Events, out);
}

HRESULT TarvoxControl::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(riid, DIID__DTarvoxEvents)) return CONNECT_E_NOCONNECTION;
  m_Events.AddRef();
  *out = &m_Events;
  return S_OK;
}

void TarvoxControl::FireRecvData(std::string_view recv_data) {
  // A frozen host does not take events now; they are not kept for later.
  if (m_FrozenEvents > 0) return;
  const ComPtr<IDispatch> keep = ComPtr<IDispatch>::Share(static_cast<IDispatch*>(this));
  BSTR text = ToBstr(recv_data);
  if (text == nullptr) return;
  m_Events.Fire(id::kDispidOnRecvData, text);
  ::SysFreeString(text);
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

void TarvoxControl::OnDraw(HDC dc, const RECT& bounds) {
  ::FillRect(dc, &bounds, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::Ellipse(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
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

// ---- The embedding -------------------------------------------------------------

HRESULT TarvoxControl::SetClientSite(IOleClientSite* site) {
  if (site == nullptr) InPlaceDeactivate();
  m_ClientSite = ComPtr<IOleClientSite>::Share(site);
  return S_OK;
}

HRESULT TarvoxControl::GetClientSite(IOleClientSite** out) {
  if (out == nullptr) return E_POINTER;
  *out = ComPtr<IOleClientSite>(m_ClientSite).Detach();
  return S_OK;
}

HRESULT TarvoxControl::SetHostNames(LPCOLESTR /*app*/, LPCOLESTR /*object*/) { return S_OK; }

HRESULT TarvoxControl::Close(DWORD /*save_option*/) { return InPlaceDeactivate(); }

HRESULT TarvoxControl::SetMoniker(DWORD /*which*/, IMoniker* /*moniker*/) { return E_NOTIMPL; }

HRESULT TarvoxControl::GetMoniker(DWORD assign, DWORD which, IMoniker** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!m_ClientSite) return E_UNEXPECTED;
  return m_ClientSite->GetMoniker(assign, which, out);
}

HRESULT TarvoxControl::InitFromData(IDataObject* /*data*/, BOOL /*creation*/, DWORD /*reserved*/) {
  return E_NOTIMPL;
}

HRESULT TarvoxControl::GetClipboardData(DWORD /*reserved*/, IDataObject** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT TarvoxControl::DoVerb(LONG verb, LPMSG /*msg*/, IOleClientSite* /*site*/, LONG /*index*/, HWND parent,
                              LPCRECT /*rect*/) {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE: return InPlaceActivate();
    case OLEIVERB_HIDE:
      if (m_Window != nullptr) ::ShowWindow(m_Window, SW_HIDE);
      return S_OK;
    case OLEIVERB_PROPERTIES: return ShowProperties(parent);
    default:
      if (verb > 0) {
        // An unknown verb of the object's own is taken for the primary one.
        const HRESULT hr = InPlaceActivate();
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
      }
      return E_NOTIMPL;
  }
}

HRESULT TarvoxControl::ShowProperties(HWND parent) {
  IUnknown* object = static_cast<IDispatch*>(this);
  CLSID page = PropertyPageClsid();
  return ::OleCreatePropertyFrame(parent != nullptr ? parent : OwnerWindow(), 0, 0, L"Tarvox Control", 1,
                                  &object, 1, &page, LOCALE_USER_DEFAULT, 0, nullptr);
}

// The verbs and the user type are the registry's (the control registers no
// verbs of its own).
HRESULT TarvoxControl::EnumVerbs(IEnumOLEVERB** out) { return ::OleRegEnumVerbs(CLSID_Tarvox, out); }

HRESULT TarvoxControl::Update() { return S_OK; }

HRESULT TarvoxControl::IsUpToDate() { return S_OK; }

HRESULT TarvoxControl::GetUserClassID(CLSID* out) {
  if (out == nullptr) return E_POINTER;
  *out = CLSID_Tarvox;
  return S_OK;
}

HRESULT TarvoxControl::GetUserType(DWORD form, LPOLESTR* out) {
  return ::OleRegGetUserType(CLSID_Tarvox, form, out);
}

HRESULT TarvoxControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (size->cx <= 0 || size->cy <= 0) return E_INVALIDARG;
  m_State.extent_cx = size->cx;
  m_State.extent_cy = size->cy;
  m_Dirty = true;
  return S_OK;
}

HRESULT TarvoxControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  size->cx = m_State.extent_cx;
  size->cy = m_State.extent_cy;
  return S_OK;
}

HRESULT TarvoxControl::Advise(IAdviseSink* sink, DWORD* connection) {
  if (!m_AdviseHolder) {
    const HRESULT hr = ::CreateOleAdviseHolder(m_AdviseHolder.Out());
    if (FAILED(hr)) return hr;
  }
  return m_AdviseHolder->Advise(sink, connection);
}

HRESULT TarvoxControl::Unadvise(DWORD connection) {
  if (!m_AdviseHolder) return OLE_E_NOCONNECTION;
  return m_AdviseHolder->Unadvise(connection);
}

HRESULT TarvoxControl::EnumAdvise(IEnumSTATDATA** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!m_AdviseHolder) return S_OK;
  return m_AdviseHolder->EnumAdvise(out);
}

HRESULT TarvoxControl::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = aspect == DVASPECT_CONTENT ? id::kMiscStatus : 0;
  return S_OK;
}

HRESULT TarvoxControl::SetColorScheme(LOGPALETTE* /*palette*/) { return E_NOTIMPL; }

// ---- IOleControl ---------------------------------------------------------------

HRESULT TarvoxControl::GetControlInfo(CONTROLINFO* info) {
  if (info == nullptr) return E_POINTER;
  if (info->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
  // No mnemonics, and the Enter key is the host's.
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT TarvoxControl::OnMnemonic(MSG* /*msg*/) { return S_OK; }

HRESULT TarvoxControl::OnAmbientPropertyChange(DISPID /*id*/) { return S_OK; }

HRESULT TarvoxControl::FreezeEvents(BOOL freeze) {
  if (freeze != FALSE) {
    ++m_FrozenEvents;
  } else if (m_FrozenEvents > 0) {
    --m_FrozenEvents;
  }
  return S_OK;
}

// ---- Drawing -------------------------------------------------------------------

HRESULT TarvoxControl::Draw(DWORD aspect, LONG /*index*/, void* /*aspect_info*/, DVTARGETDEVICE* /*device*/,
                            HDC /*target*/, HDC draw, LPCRECTL bounds, LPCRECTL /*window_bounds*/,
                            BOOL(STDMETHODCALLTYPE* /*cont*/)(ULONG_PTR), ULONG_PTR /*cont_arg*/) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (draw == nullptr) return E_INVALIDARG;
  RECT rect = {};
  if (bounds != nullptr) {
    rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  } else if (m_Window != nullptr) {
    ::GetClientRect(m_Window, &rect);  // an active control draws into its own window
  } else {
    return E_INVALIDARG;
  }
  OnDraw(draw, rect);
  return S_OK;
}

HRESULT TarvoxControl::GetColorSet(DWORD /*aspect*/, LONG /*index*/, void* /*aspect_info*/,
                                   DVTARGETDEVICE* /*device*/, HDC /*target*/, LOGPALETTE** out) {
  if (out != nullptr) *out = nullptr;
  return S_FALSE;  // no palette of its own
}

HRESULT TarvoxControl::Freeze(DWORD /*aspect*/, LONG /*index*/, void* /*aspect_info*/, DWORD* /*freeze*/) {
  return E_NOTIMPL;
}

HRESULT TarvoxControl::Unfreeze(DWORD /*freeze*/) { return E_NOTIMPL; }

HRESULT TarvoxControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  m_ViewSink = ComPtr<IAdviseSink>::Share(sink);
  m_ViewSinkAspects = aspects;
  m_ViewSinkFlags = flags;
  return S_OK;
}

HRESULT TarvoxControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** out) {
  if (aspects != nullptr) *aspects = m_ViewSinkAspects;
  if (flags != nullptr) *flags = m_ViewSinkFlags;
  if (out != nullptr) *out = ComPtr<IAdviseSink>(m_ViewSink).Detach();
  return S_OK;
}

HRESULT TarvoxControl::GetExtent(DWORD aspect, LONG /*index*/, DVTARGETDEVICE* /*device*/, LPSIZEL size) {
  return GetExtent(aspect, size);
}

// ---- Persistence ---------------------------------------------------------------

HRESULT TarvoxControl::GetClassID(CLSID* out) {
  if (out == nullptr) return E_POINTER;
  *out = CLSID_Tarvox;
  return S_OK;
}

HRESULT TarvoxControl::IsDirty() { return m_Dirty ? S_OK : S_FALSE; }

HRESULT TarvoxControl::Load(LPSTREAM stream) {
  if (stream == nullptr) return E_POINTER;
  std::uint8_t bytes[kPersistedStreamBytes] = {};
  ULONG read = 0;
  const HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
  if (FAILED(hr)) return hr;
  PersistedState loaded = m_State;
  if (!DecodeState(bytes, read, loaded)) return E_FAIL;
  m_State = loaded;
  m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::Save(LPSTREAM stream, BOOL clear_dirty) {
  if (stream == nullptr) return E_POINTER;
  const auto bytes = EncodeState(m_State);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != bytes.size()) return STG_E_MEDIUMFULL;
  if (clear_dirty != FALSE) m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = kPersistedStreamBytes;
  return S_OK;
}

HRESULT TarvoxControl::InitNew() {
  m_State = PersistedState{};
  m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::Load(IPropertyBag* bag, IErrorLog* /*log*/) {
  if (bag == nullptr) return E_POINTER;
  PersistedState loaded = m_State;
  for (const char* name : {kVersionProperty, kExtentXProperty, kExtentYProperty, kStockPropsProperty}) {
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    VARIANT value;
    ::VariantInit(&value);
    // A value that is missing or no number leaves the default in place.
    if (SUCCEEDED(bag->Read(wide.c_str(), &value, nullptr)) &&
        SUCCEEDED(::VariantChangeType(&value, &value, 0, VT_I4))) {
      MergeProperty(name, value.lVal, loaded);
    }
    ::VariantClear(&value);
  }
  m_State = loaded;
  m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL /*save_all*/) {
  if (bag == nullptr) return E_POINTER;
  const std::pair<const wchar_t*, std::int32_t> values[] = {
      {L"_Version", static_cast<std::int32_t>(id::kControlVersion)},
      {L"_ExtentX", m_State.extent_cx},
      {L"_ExtentY", m_State.extent_cy},
      {L"_StockProps", 0},
  };
  for (const auto& [name, number] : values) {
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    const HRESULT hr = bag->Write(name, &value);
    if (FAILED(hr)) return hr;
  }
  if (clear_dirty != FALSE) m_Dirty = false;
  return S_OK;
}

// ---- The property page ---------------------------------------------------------

HRESULT TarvoxControl::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(::CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) return E_OUTOFMEMORY;
  pages->pElems[0] = PropertyPageClsid();
  pages->cElems = 1;
  return S_OK;
}

// ---- Safety --------------------------------------------------------------------

std::wstring TarvoxControl::HostingPageUrl() const {
  if (!m_ClientSite) return {};
  ComPtr<IMoniker> moniker;
  if (FAILED(m_ClientSite->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.Out())) ||
      !moniker) {
    return {};
  }
  ComPtr<IBindCtx> context;
  if (FAILED(::CreateBindCtx(0, context.Out()))) return {};
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || name == nullptr) return {};
  std::wstring url(name);
  ::CoTaskMemFree(name);
  return url;
}

bool TarvoxControl::HostingPageAllowed() const {
  const std::wstring url = HostingPageUrl();
  if (url.empty()) return false;
  try {
    return PageAllowed(Utf8Of(url), InstalledAllowList());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

HRESULT TarvoxControl::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  const SafetyKind kind = SafetyKindOf(riid);
  if (kind == SafetyKind::kNone) return E_NOINTERFACE;
  // Safe only on a page of an allowed origin: elsewhere the control says
  // it supports no safe use at all.
  if (HostingPageAllowed()) *supported = SafetyOption(kind);
  *enabled = kind == SafetyKind::kScripting ? m_ScriptingSafety : m_InitializingSafety;
  return S_OK;
}

HRESULT TarvoxControl::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  const SafetyKind kind = SafetyKindOf(riid);
  if (kind == SafetyKind::kNone) return E_NOINTERFACE;
  const DWORD option = SafetyOption(kind);
  const DWORD wanted = mask & enabled;
  if ((wanted & ~option) != 0) return E_FAIL;  // an option this interface does not have
  if (wanted != 0 && !HostingPageAllowed()) return E_FAIL;
  DWORD& current = kind == SafetyKind::kScripting ? m_ScriptingSafety : m_InitializingSafety;
  current = (current & ~mask) | wanted;
  return S_OK;
}

}  // namespace tarvox::win32

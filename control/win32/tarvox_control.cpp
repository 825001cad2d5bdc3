// TarvoxControl: its creation, the services its controls share, and IUnknown.
// The interfaces live in files of their own (tarvox_control_*.cpp).
#include "win32/tarvox_control.h"

#include <map>
#include <mutex>
#include <new>

#include "core/tarvox_module.h"
#include "ports/platform_ports.h"
#include "win32/dll_module.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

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

}  // namespace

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

}  // namespace tarvox::win32

// The module's entry points: DllMain, DllGetClassObject and DllCanUnloadNow
// over the two class factories (the control's and the property page's).
#include "win32/dll_module.h"

#include <atomic>
#include <new>

#include "win32/property_page.h"
#include "win32/tarvox_control.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

HINSTANCE g_instance = nullptr;
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// The factories live as long as the module: their references only count
// as locks on it, as a COM server's static factories do.
template <typename Make>
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(Make make) : m_Make(make) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    LockModule(true);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    LockModule(false);
    return 1;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return m_Make(riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    LockModule(lock != FALSE);
    return S_OK;
  }

 private:
  Make m_Make;
};

using MakeFunction = HRESULT (*)(REFIID, void**);

ClassFactory<MakeFunction>& ControlFactory() {
  static ClassFactory<MakeFunction> factory(&TarvoxControl::Create);
  return factory;
}

ClassFactory<MakeFunction>& PropertyPageFactory() {
  static ClassFactory<MakeFunction> factory(&TarvoxPropertyPage::Create);
  return factory;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

HINSTANCE ModuleInstance() { return g_instance; }

std::string ModulePathAnsi() {
  char path[MAX_PATH * 4] = {};
  const DWORD n = ::GetModuleFileNameA(g_instance, path, sizeof path);
  return (n == 0 || n >= sizeof path) ? std::string() : std::string(path, n);
}

std::wstring ModulePathWide() {
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD n = ::GetModuleFileNameW(g_instance, path, MAX_PATH * 4);
  return (n == 0 || n >= MAX_PATH * 4) ? std::wstring() : std::wstring(path, n);
}

std::string ModuleFolderAnsi() { return FolderOf(ModulePathAnsi()); }
std::wstring ModuleFolderWide() { return FolderOf(ModulePathWide()); }

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }

void LockModule(bool lock) {
  if (lock) {
    ++g_locks;
  } else {
    --g_locks;
  }
}

}  // namespace tarvox::win32

using tarvox::win32::ControlFactory;
using tarvox::win32::PropertyPageFactory;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    tarvox::win32::g_instance = instance;
    ::DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary (not at process exit): a later load registers
    // the window class anew.
    tarvox::win32::UnregisterControlWindowClass();
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualCLSID(clsid, CLSID_Tarvox)) return ControlFactory().QueryInterface(riid, out);
  if (IsEqualCLSID(clsid, tarvox::win32::PropertyPageClsid()))
    return PropertyPageFactory().QueryInterface(riid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return (tarvox::win32::g_objects.load() == 0 && tarvox::win32::g_locks.load() == 0) ? S_OK : S_FALSE;
}

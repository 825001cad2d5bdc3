// DllRegisterServer and DllUnregisterServer: the type library from the
// module's own TYPELIB 1, the control's and the property page's class
// records, and the two safety categories through the component categories
// manager. The first step that fails ends the call with its SELFREG code;
// the steps before it stay in place.
#include <windows.h>
#include <comcat.h>
#include <objsafe.h>
#include <olectl.h>

#include <string>

#include "core/registration.h"
#include "core/tarvox_identity.h"
#include "ports/platform_ports.h"
#include "win32/com_ptr.h"
#include "win32/dll_module.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

namespace id = identity;

// COM for the length of a call: regsvr32 may or may not have started it.
class ComForThisCall {
 public:
  ComForThisCall() : m_Result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComForThisCall() {
    if (SUCCEEDED(m_Result)) ::CoUninitialize();
  }
  ComForThisCall(const ComForThisCall&) = delete;
  ComForThisCall& operator=(const ComForThisCall&) = delete;

 private:
  HRESULT m_Result;
};

SYSKIND ThisSysKind() { return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32; }

bool RegisterTypeLibrary() {
  // The call takes writable strings; it writes nothing into them.
  std::wstring path = ModulePathWide();
  std::wstring folder = ModuleFolderWide();
  if (path.empty()) return false;
  ComPtr<ITypeLib> library;
  if (FAILED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Out()))) return false;
  return SUCCEEDED(::RegisterTypeLib(library.get(), path.data(), folder.data()));
}

// The library of this platform goes; the records of another platform's
// build (a 32-bit and a 64-bit control side by side) stay. A library that
// is not registered is no failure.
bool UnregisterTypeLibrary() {
  BSTR registered = nullptr;
  if (FAILED(::QueryPathOfRegTypeLib(LIBID_TARVOXLib, id::kTypeLibMajor, id::kTypeLibMinor, id::kTypeLibLcid,
                                     &registered))) {
    return true;
  }
  ::SysFreeString(registered);
  return SUCCEEDED(::UnRegisterTypeLib(LIBID_TARVOXLib, id::kTypeLibMajor, id::kTypeLibMinor,
                                       id::kTypeLibLcid, ThisSysKind()));
}

ModuleLocation ThisModule() {
  return {ModulePathAnsi(), ModuleFolderAnsi(), sizeof(void*) == 8 ? "win64" : "win32"};
}

// One step of the categories: a manager of its own, released afterwards.
template <typename Step>
bool WithCategoryManager(Step step) {
  ComPtr<ICatRegister> manager;
  if (FAILED(::CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatRegister, manager.OutVoid()))) {
    return false;
  }
  return SUCCEEDED(step(*manager.get()));
}

bool RegisterCategory(const CATID& catid, const char* description) {
  return WithCategoryManager([&](ICatRegister& manager) {
    CATEGORYINFO info = {};
    info.catid = catid;
    info.lcid = id::kTypeLibLcid;
    // Cut to 127 characters and ended, as the field holds.
    const std::string text = CategoryDescription(description);
    std::size_t n = 0;
    for (; n < text.size() && n + 1 < sizeof info.szDescription / sizeof info.szDescription[0]; ++n) {
      info.szDescription[n] = static_cast<unsigned char>(text[n]);
    }
    info.szDescription[n] = L'\0';
    return manager.RegisterCategories(1, &info);
  });
}

bool RecordImplementedCategory(const CATID& catid) {
  return WithCategoryManager([&](ICatRegister& manager) {
    CATID implemented = catid;
    return manager.RegisterClassImplCategories(CLSID_Tarvox, 1, &implemented);
  });
}

}  // namespace
}  // namespace tarvox::win32

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  using namespace tarvox;
  using namespace tarvox::win32;
  const ComForThisCall com;
  try {
    if (!RegisterTypeLibrary()) return SELFREG_E_TYPELIB;
    PlatformRegistry registry;
    const ModuleLocation module = ThisModule();
    if (module.module_path.empty()) return SELFREG_E_CLASS;
    if (!registry.Apply(ControlClassRegistration(module))) return SELFREG_E_CLASS;
    if (!registry.Apply(PropertyPageRegistration(module))) return SELFREG_E_CLASS;
    if (!RegisterCategory(CATID_SafeForScripting, identity::kSafeForScriptingDescription) ||
        !RegisterCategory(CATID_SafeForInitializing, identity::kSafeForInitializingDescription) ||
        !RecordImplementedCategory(CATID_SafeForScripting) ||
        !RecordImplementedCategory(CATID_SafeForInitializing)) {
      return SELFREG_E_CLASS;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  using namespace tarvox;
  using namespace tarvox::win32;
  const ComForThisCall com;
  try {
    if (!UnregisterTypeLibrary()) return SELFREG_E_TYPELIB;
    PlatformRegistry registry;
    // The class keys go whole, with the categories recorded under them; the
    // categories' own registration stays.
    if (!registry.Apply(ClassUnregistration())) return SELFREG_E_CLASS;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// What registering the control writes into the registry and unregistering
// removes (DllRegisterServer, DllUnregisterServer): the type library and its
// interfaces, the control's class and ProgID, the property page's class, and
// the two safety categories the control implements. Each step is a list of
// changes applied at once; the first step that fails ends the call with its
// code, and the steps before it stay in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvox {

struct RegistryChange {
  enum class Kind {
    kSetValue,       // creates the key when missing; an empty name is the key's default value
    kCreateKey,      // an empty key (a marker)
    kDeleteTree,     // the key with every subkey and value; a missing key is no failure
    kDeleteIfEmpty,  // the key when it has neither values nor subkeys left
  };
  Kind kind = Kind::kSetValue;
  std::string key;  // the whole path, root first: "HKEY_CLASSES_ROOT\CLSID\{...}"
  std::string name;
  std::string value;
  bool operator==(const RegistryChange&) const = default;
};

class IRegistry {
 public:
  virtual ~IRegistry() = default;
  // Applies the changes in order, all or none; false when they could not be
  // applied.
  virtual bool Apply(const std::vector<RegistryChange>& changes) = 0;
};

// Where the records point: the module (the program that serves the
// control), its folder, and the type library's platform key ("win32",
// "win64", ...).
struct ModuleLocation {
  std::string module_path;
  std::string folder;
  std::string platform_key;
};

// The steps, each a list of changes.
std::vector<RegistryChange> TypeLibRegistration(const ModuleLocation& module);
std::vector<RegistryChange> ControlClassRegistration(const ModuleLocation& module);
std::vector<RegistryChange> PropertyPageRegistration(const ModuleLocation& module);
std::vector<RegistryChange> CategoryRegistration(const char* catid, const char* description);
std::vector<RegistryChange> ImplementedCategory(const char* catid);
std::vector<RegistryChange> TypeLibUnregistration();
std::vector<RegistryChange> ClassUnregistration();

// DllRegisterServer: 0 (S_OK), SELFREG_E_TYPELIB when the type library's
// step failed, SELFREG_E_CLASS when a class or category step failed.
std::uint32_t RegisterServer(IRegistry& registry, const ModuleLocation& module);
// DllUnregisterServer: the type library, then the classes and the ProgID.
// The categories stay registered.
std::uint32_t UnregisterServer(IRegistry& registry);

// The description as a category registers it: cut to 127 characters.
std::string CategoryDescription(const char* description);

}  // namespace tarvox

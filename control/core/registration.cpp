#include "core/registration.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "core/tarvox_identity.h"

namespace tarvox {
namespace {

using Kind = RegistryChange::Kind;
namespace id = identity;

constexpr char kClassesRoot[] = "HKEY_CLASSES_ROOT";

std::string Key(std::initializer_list<std::string_view> parts) {
  std::string key = kClassesRoot;
  for (const std::string_view part : parts) {
    key += '\\';
    key.append(part);
  }
  return key;
}

RegistryChange Set(std::string key, std::string name, std::string value) {
  return {Kind::kSetValue, std::move(key), std::move(name), std::move(value)};
}

RegistryChange Default(std::string key, std::string value) {
  return Set(std::move(key), "", std::move(value));
}

RegistryChange Marker(std::string key) { return {Kind::kCreateKey, std::move(key), {}, {}}; }

RegistryChange DeleteTree(std::string key) { return {Kind::kDeleteTree, std::move(key), {}, {}}; }

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}

// The interface's records, as registering a type library makes them.
void AddInterface(std::vector<RegistryChange>& changes, const char* iid, const char* name) {
  const std::string key = Key({"Interface", iid});
  changes.push_back(Default(key, name));
  changes.push_back(Default(Key({"Interface", iid, "ProxyStubClsid"}), id::kDispatchProxyStubClsid));
  changes.push_back(Default(Key({"Interface", iid, "ProxyStubClsid32"}), id::kDispatchProxyStubClsid));
  changes.push_back(Default(Key({"Interface", iid, "TypeLib"}), id::kTypeLibId));
  changes.push_back(Set(Key({"Interface", iid, "TypeLib"}), "Version", id::kTypeLibVersion));
}

// A registration step: its changes applied at once.
bool Step(IRegistry& registry, const std::vector<RegistryChange>& changes) { return registry.Apply(changes); }

}  // namespace

std::string CategoryDescription(const char* description) {
  std::string text(description);
  if (text.size() > id::kCategoryDescriptionLimit) text.resize(id::kCategoryDescriptionLimit);
  return text;
}

std::vector<RegistryChange> TypeLibRegistration(const ModuleLocation& module) {
  const std::string version = Key({"TypeLib", id::kTypeLibId, id::kTypeLibVersion});
  std::vector<RegistryChange> changes = {
      Default(version, id::kTypeLibHelpString),
      Default(version + "\\FLAGS", std::to_string(id::kTypeLibFlags)),
      Default(version + "\\" + Hex(id::kTypeLibLcid) + "\\" + module.platform_key, module.module_path),
      Default(version + "\\HELPDIR", module.folder),
  };
  AddInterface(changes, id::kDispatchIid, id::kDispatchName);
  AddInterface(changes, id::kEventsIid, id::kEventsName);
  return changes;
}

std::vector<RegistryChange> ControlClassRegistration(const ModuleLocation& module) {
  const std::string clsid = Key({"CLSID", id::kClsid});
  return {
      Default(clsid, id::kTypeName),
      Default(clsid + "\\InprocServer32", module.module_path),
      Set(clsid + "\\InprocServer32", "ThreadingModel", id::kThreadingModel),
      Default(clsid + "\\ProgID", id::kProgId),
      Marker(clsid + "\\Control"),
      Default(clsid + "\\ToolboxBitmap32", module.module_path + ", " + std::to_string(id::kToolboxBitmap)),
      Default(clsid + "\\MiscStatus", "0"),
      Default(clsid + "\\MiscStatus\\1", std::to_string(id::kMiscStatus)),
      Default(clsid + "\\TypeLib", id::kTypeLibId),
      Default(clsid + "\\Version", id::kTypeLibVersion),
      Default(Key({id::kProgId}), id::kTypeName),
      Default(Key({id::kProgId, "CLSID"}), id::kClsid),
  };
}

std::vector<RegistryChange> PropertyPageRegistration(const ModuleLocation& module) {
  const std::string clsid = Key({"CLSID", id::kPropPageClsid});
  return {
      Default(clsid, id::kPropPageTypeName),
      Default(clsid + "\\InprocServer32", module.module_path),
      Set(clsid + "\\InprocServer32", "ThreadingModel", id::kThreadingModel),
  };
}

std::vector<RegistryChange> CategoryRegistration(const char* catid, const char* description) {
  return {Set(Key({"Component Categories", catid}), Hex(id::kTypeLibLcid), CategoryDescription(description))};
}

std::vector<RegistryChange> ImplementedCategory(const char* catid) {
  return {Marker(Key({"CLSID", id::kClsid, "Implemented Categories", catid}))};
}

std::vector<RegistryChange> TypeLibUnregistration() {
  return {
      DeleteTree(Key({"TypeLib", id::kTypeLibId, id::kTypeLibVersion})),
      {Kind::kDeleteIfEmpty, Key({"TypeLib", id::kTypeLibId}), {}, {}},
      DeleteTree(Key({"Interface", id::kDispatchIid})),
      DeleteTree(Key({"Interface", id::kEventsIid})),
  };
}

std::vector<RegistryChange> ClassUnregistration() {
  // The class key goes whole, with the categories it was recorded under;
  // the categories' own registration stays.
  return {
      DeleteTree(Key({"CLSID", id::kClsid})),
      DeleteTree(Key({id::kProgId})),
      DeleteTree(Key({"CLSID", id::kPropPageClsid})),
  };
}

std::uint32_t RegisterServer(IRegistry& registry, const ModuleLocation& module) {
  if (!Step(registry, TypeLibRegistration(module))) return id::kSelfRegTypeLibError;
  if (!Step(registry, ControlClassRegistration(module))) return id::kSelfRegClassError;
  if (!Step(registry, PropertyPageRegistration(module))) return id::kSelfRegClassError;
  if (!Step(registry, CategoryRegistration(id::kCatidSafeForScripting, id::kSafeForScriptingDescription)) ||
      !Step(registry,
            CategoryRegistration(id::kCatidSafeForInitializing, id::kSafeForInitializingDescription)) ||
      !Step(registry, ImplementedCategory(id::kCatidSafeForScripting)) ||
      !Step(registry, ImplementedCategory(id::kCatidSafeForInitializing))) {
    return id::kSelfRegClassError;
  }
  return id::kSOk;
}

std::uint32_t UnregisterServer(IRegistry& registry) {
  if (!Step(registry, TypeLibUnregistration())) return id::kSelfRegTypeLibError;
  if (!Step(registry, ClassUnregistration())) return id::kSelfRegClassError;
  return id::kSOk;
}

}  // namespace tarvox

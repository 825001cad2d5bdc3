// Changing the registry as self-registration does (RegCreateKeyEx,
// RegSetValueEx, RegDeleteKey with its subkeys), gathered into one edit that
// is applied whole. On Windows the registry; on Linux the system registry
// file (see registry.h), one INI section per key path, the key's default
// value written under the name "@". There an edit is one locked
// read-modify-write of the file published by an atomic rename: a reader
// sees the file before the edit or after it, never half of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryEditStatus {
  kOk = 0,
  kInvalid,      // a key, name or value that the registry cannot hold: nothing changed
  kCannotWrite,  // the registry (file) could not be read, locked or written: nothing changed
};

class RegistryEdit {
 public:
  // Key paths are whole, root first ("HKEY_CLASSES_ROOT\CLSID\{...}"), with
  // backslashes, in the system's CP949 text; names match without regard to
  // ASCII case, as the registry's do.

  // Sets a text value, creating the key (and, on Windows, its parents)
  // when missing. An empty `name` is the key's default value.
  void SetValue(std::string_view key_path, std::string_view name, std::string_view value);
  // Creates the key without values when missing.
  void CreateKey(std::string_view key_path);
  // Removes the key with all its values and subkeys; a missing key is fine.
  void DeleteTree(std::string_view key_path);
  // Removes the key if it holds no values and has no subkeys.
  void DeleteIfEmpty(std::string_view key_path);

  // Applies the changes in the order given, all of them or none.
  RegistryEditStatus Apply() const;

  struct Change {
    enum class Kind { kSetValue, kCreateKey, kDeleteTree, kDeleteIfEmpty };
    Kind kind;
    std::string key;
    std::string name;
    std::string value;
  };
  const std::vector<Change>& changes() const { return m_Changes; }

 private:
  std::vector<Change> m_Changes;
};

}  // namespace platform

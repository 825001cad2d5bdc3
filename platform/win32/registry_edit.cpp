// Registry edits with RegCreateKeyExA, RegSetValueExA and RegDeleteTreeA,
// in the registry view of the program itself (a 32-bit server registers in
// the 32-bit view, as regsvr32 expects). The registry has no transaction
// that every system offers, so an edit keeps what each step changes and
// puts it back, last step first, when a later step fails: all or none.
#include "platform/registry_edit.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace platform {
namespace {

struct Value {
  std::string name;
  DWORD type = REG_SZ;
  std::string data;
};

// A key with everything below it, as it was before a step removed it.
struct KeyCopy {
  std::string name;  // the last part of its path
  std::vector<Value> values;
  std::vector<KeyCopy> subkeys;
};

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// "HKEY_CLASSES_ROOT\CLSID\{...}" as its root and the path below it.
bool SplitPath(std::string_view path, HKEY& root, std::string& below) {
  const std::size_t slash = path.find('\\');
  const std::string_view head = path.substr(0, slash);
  struct Root {
    const char* name;
    const char* short_name;
    HKEY key;
  };
  static const Root kRoots[] = {
      {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_USERS", "HKU", HKEY_USERS},
  };
  for (const Root& candidate : kRoots) {
    if (SameAscii(head, candidate.name) || SameAscii(head, candidate.short_name)) {
      root = candidate.key;
      below = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
      return true;
    }
  }
  return false;
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A key below its root, without empty parts.
bool IsValidKey(std::string_view path) {
  HKEY root = nullptr;
  std::string below;
  if (HasNul(path) || !SplitPath(path, root, below) || below.empty()) return false;
  if (below.front() == '\\' || below.back() == '\\' || below.find("\\\\") != std::string::npos) return false;
  return below.size() < 32767;
}

bool KeyExists(HKEY root, const std::string& below) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, below.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// The first key of `below` (from the root down) that does not exist; empty
// when the whole path exists.
std::string FirstMissing(HKEY root, const std::string& below) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = below.find('\\', at);
    const std::string prefix = below.substr(0, slash);
    if (!KeyExists(root, prefix)) return prefix;
    if (slash == std::string::npos) return {};
    at = slash + 1;
  }
}

bool ReadValues(HKEY key, std::vector<Value>& values) {
  for (DWORD i = 0;; ++i) {
    char name[16384];
    DWORD name_size = sizeof name;
    DWORD type = 0;
    DWORD data_size = 0;
    LONG got = ::RegEnumValueA(key, i, name, &name_size, nullptr, &type, nullptr, &data_size);
    if (got == ERROR_NO_MORE_ITEMS) return true;
    if (got != ERROR_SUCCESS) return false;
    Value value;
    value.name.assign(name, name_size);
    value.type = type;
    value.data.resize(data_size);
    name_size = sizeof name;
    got = ::RegEnumValueA(key, i, name, &name_size, nullptr, &type,
                          reinterpret_cast<BYTE*>(value.data.data()), &data_size);
    if (got != ERROR_SUCCESS) return false;
    value.data.resize(data_size);
    values.push_back(std::move(value));
  }
}

bool CopyKey(HKEY key, KeyCopy& copy) {
  if (!ReadValues(key, copy.values)) return false;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD name_size = sizeof name;
    const LONG got = ::RegEnumKeyExA(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (got == ERROR_NO_MORE_ITEMS) return true;
    if (got != ERROR_SUCCESS) return false;
    KeyCopy sub;
    sub.name.assign(name, name_size);
    HKEY child = nullptr;
    if (::RegOpenKeyExA(key, sub.name.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) return false;
    const bool copied = CopyKey(child, sub);
    ::RegCloseKey(child);
    if (!copied) return false;
    copy.subkeys.push_back(std::move(sub));
  }
}

bool WriteCopy(HKEY parent, const KeyCopy& copy) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(parent, copy.name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  bool ok = true;
  for (const Value& value : copy.values) {
    ok = ::RegSetValueExA(key, value.name.c_str(), 0, value.type,
                          reinterpret_cast<const BYTE*>(value.data.data()),
                          static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS &&
         ok;
  }
  for (const KeyCopy& sub : copy.subkeys) ok = WriteCopy(key, sub) && ok;
  ::RegCloseKey(key);
  return ok;
}

// What one step changed, so that it can be put back.
struct Undo {
  HKEY root = nullptr;
  std::string created;  // a key the step made, with its parents (removed on undo)
  // SetValue: the key and its value as they were.
  std::string key;
  std::string value_name;
  bool had_value = false;
  Value old_value;
  // DeleteTree, DeleteIfEmpty: the key as it was.
  bool removed = false;
  std::string parent;
  KeyCopy copy;
};

void PutBack(const Undo& undo) {
  if (!undo.created.empty()) {
    // Given a subkey's name, RegDeleteTreeA removes the key itself with all
    // that is below it.
    ::RegDeleteTreeA(undo.root, undo.created.c_str());
  }
  if (!undo.key.empty() && undo.created.empty()) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(undo.root, undo.key.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      if (undo.had_value) {
        ::RegSetValueExA(key, undo.value_name.c_str(), 0, undo.old_value.type,
                         reinterpret_cast<const BYTE*>(undo.old_value.data.data()),
                         static_cast<DWORD>(undo.old_value.data.size()));
      } else {
        ::RegDeleteValueA(key, undo.value_name.c_str());
      }
      ::RegCloseKey(key);
    }
  }
  if (undo.removed) {
    HKEY parent = undo.root;
    HKEY opened = nullptr;
    if (!undo.parent.empty() && ::RegCreateKeyExA(undo.root, undo.parent.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                  nullptr, &opened, nullptr) == ERROR_SUCCESS) {
      parent = opened;
    }
    WriteCopy(parent, undo.copy);
    if (opened != nullptr) ::RegCloseKey(opened);
  }
}

bool Step(const RegistryEdit::Change& change, Undo& undo) {
  HKEY root = nullptr;
  std::string below;
  SplitPath(change.key, root, below);
  undo.root = root;
  using Kind = RegistryEdit::Change::Kind;
  switch (change.kind) {
    case Kind::kSetValue:
    case Kind::kCreateKey: {
      undo.created = FirstMissing(root, below);
      HKEY key = nullptr;
      if (::RegCreateKeyExA(root, below.c_str(), 0, nullptr, 0, KEY_READ | KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
        return false;
      }
      bool ok = true;
      if (change.kind == Kind::kSetValue) {
        undo.key = below;
        undo.value_name = change.name;
        DWORD size = 0;
        if (::RegQueryValueExA(key, change.name.c_str(), nullptr, &undo.old_value.type, nullptr, &size) ==
            ERROR_SUCCESS) {
          undo.old_value.data.resize(size);
          undo.had_value =
              ::RegQueryValueExA(key, change.name.c_str(), nullptr, &undo.old_value.type,
                                 reinterpret_cast<BYTE*>(undo.old_value.data.data()), &size) == ERROR_SUCCESS;
        }
        // The text with its NUL, as REG_SZ is stored.
        ok = ::RegSetValueExA(key, change.name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(change.value.c_str()),
                              static_cast<DWORD>(change.value.size() + 1)) == ERROR_SUCCESS;
      }
      ::RegCloseKey(key);
      return ok;
    }
    case Kind::kDeleteTree:
    case Kind::kDeleteIfEmpty: {
      HKEY key = nullptr;
      if (::RegOpenKeyExA(root, below.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return true;  // missing is fine
      const std::size_t slash = below.rfind('\\');
      undo.parent = slash == std::string::npos ? std::string() : below.substr(0, slash);
      undo.copy.name = slash == std::string::npos ? below : below.substr(slash + 1);
      const bool copied = CopyKey(key, undo.copy);
      ::RegCloseKey(key);
      if (!copied) return false;
      if (change.kind == Kind::kDeleteIfEmpty && (!undo.copy.values.empty() || !undo.copy.subkeys.empty())) {
        return true;  // not empty: left alone
      }
      // Given a subkey's name, RegDeleteTreeA removes the key itself with all
      // that is below it; an empty key goes with RegDeleteKeyA.
      const LONG gone = change.kind == Kind::kDeleteTree ? ::RegDeleteTreeA(root, below.c_str())
                                                         : ::RegDeleteKeyA(root, below.c_str());
      if (gone != ERROR_SUCCESS) return false;
      undo.removed = true;
      return true;
    }
  }
  return false;
}

}  // namespace

RegistryEditStatus RegistryEdit::Apply() const {
  for (const Change& change : m_Changes) {
    if (!IsValidKey(change.key) || HasNul(change.name) || HasNul(change.value) ||
        change.name.size() > 16383) {
      return RegistryEditStatus::kInvalid;
    }
  }
  std::vector<Undo> done;
  done.reserve(m_Changes.size());
  for (const Change& change : m_Changes) {
    Undo undo;
    const bool ok = Step(change, undo);
    done.push_back(std::move(undo));
    if (!ok) {
      for (auto it = done.rbegin(); it != done.rend(); ++it) PutBack(*it);
      return RegistryEditStatus::kCannotWrite;
    }
  }
  return RegistryEditStatus::kOk;
}

}  // namespace platform

// Registry values with RegOpenKeyExA and RegQueryValueExA. The key is
// opened for reading only: the installation's key under HKEY_LOCAL_MACHINE is
// writable by administrators alone, so asking for full access would fail
// for every ordinary user and the agent would take the installation for
// removed.
//
// Both builds read the 32-bit view of the registry (KEY_WOW64_32KEY): the
// one place where the installation's value lives, whichever build reads it
// (on 32-bit Windows there is no other view).
#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace platform {
namespace {

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
  }
  return HKEY_LOCAL_MACHINE;
}

}  // namespace

RegistryStatus ReadRegistryText(RegistryRoot root, std::string_view key_path, std::string_view name,
                                char* out, std::size_t out_size, std::size_t offered) {
  const std::string key_name(key_path);
  const std::string value_name(name);
  HKEY key = nullptr;
  if (::RegOpenKeyExA(RootKey(root), key_name.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    return RegistryStatus::kKeyMissing;
  }
  // Read into a zeroed buffer of the size offered, as the agent does: a
  // value that does not fit (with its NUL) is a failed read.
  std::string buffer(offered + 1, '\0');
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(offered);
  const LONG read = ::RegQueryValueExA(key, value_name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &bytes);
  ::RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return RegistryStatus::kReadFailed;
  // A stored text may or may not end in its NUL; the text is up to the first.
  const std::size_t length = ::strnlen(buffer.data(), bytes);
  if (length + 1 > offered || length + 1 > out_size) return RegistryStatus::kReadFailed;
  std::memcpy(out, buffer.data(), length);
  out[length] = '\0';
  return RegistryStatus::kOk;
}

}  // namespace platform

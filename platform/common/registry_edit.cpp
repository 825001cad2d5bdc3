// Recording the changes of a registry edit: the same on every system. Only
// Apply, which carries them out, is the system's (posix/, win32/).
#include "platform/registry_edit.h"

#include <string>

namespace platform {

void RegistryEdit::SetValue(std::string_view key_path, std::string_view name, std::string_view value) {
  m_Changes.push_back(
      {Change::Kind::kSetValue, std::string(key_path), std::string(name), std::string(value)});
}

void RegistryEdit::CreateKey(std::string_view key_path) {
  m_Changes.push_back({Change::Kind::kCreateKey, std::string(key_path), {}, {}});
}

void RegistryEdit::DeleteTree(std::string_view key_path) {
  m_Changes.push_back({Change::Kind::kDeleteTree, std::string(key_path), {}, {}});
}

void RegistryEdit::DeleteIfEmpty(std::string_view key_path) {
  m_Changes.push_back({Change::Kind::kDeleteIfEmpty, std::string(key_path), {}, {}});
}

}  // namespace platform

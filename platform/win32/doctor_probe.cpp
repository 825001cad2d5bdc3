#include "platform/doctor_probe.h"

#include <windows.h>

#include <array>

namespace platform {

std::optional<std::vector<std::string>> TcpListenAddresses(std::uint16_t) { return std::nullopt; }

std::optional<std::string> RegisteredInprocServer(std::string_view clsid) {
  const std::string key_name = "CLSID\\" + std::string(clsid) + "\\InprocServer32";
  // The control is registered in the view of its own bitness: both are asked.
  for (const REGSAM view : {static_cast<REGSAM>(KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS) {
      continue;
    }
    std::array<char, MAX_PATH * 2> value{};
    DWORD type = 0;
    DWORD length = static_cast<DWORD>(value.size() - 1);
    const LONG read =
        ::RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &length);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    return std::string(value.data(), strnlen(value.data(), value.size()));
  }
  return std::nullopt;
}

GroupMembership GroupMembershipOf(std::string_view) { return GroupMembership::kNoSuchGroup; }

OpenFailure ClassifyOpenError(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenFailure::kAbsent;
    // A port another program has open: Windows gives it to one at a time.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return OpenFailure::kInUse;
    default: return OpenFailure::kOther;
  }
}

bool RunAsSuperuser() { return false; }

}  // namespace platform

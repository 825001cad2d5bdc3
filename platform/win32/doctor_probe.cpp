#include "platform/doctor_probe.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace platform {

long ReadFileTail(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string name(path);
  HANDLE file =
      ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  long result = -1;
  LARGE_INTEGER size{};
  // A pipe or a device in the log's place is not read.
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) != 0 && size.QuadPart >= 0) {
    const auto whole = static_cast<std::uint64_t>(size.QuadPart);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(whole, capacity));
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(whole - count);
    if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0) {
      auto* p = static_cast<unsigned char*>(buffer);
      std::size_t total = 0;
      bool failed = false;
      while (total < count) {
        DWORD got = 0;
        const std::size_t left = count - total;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        if (::ReadFile(file, p + total, chunk, &got, nullptr) == 0) {
          failed = true;
          break;
        }
        if (got == 0) break;
        total += got;
      }
      if (!failed) result = static_cast<long>(total);
    }
  }
  ::CloseHandle(file);
  return result;
}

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

#include "platform/path_facts.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

namespace {

// Asks the folder's or file's access list whether this user's token may
// write (a folder: add a file), as the system would answer an open.
bool TokenMayWrite(const std::string& name, bool folder) {
  const SECURITY_INFORMATION wanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ::GetFileSecurityA(name.c_str(), wanted, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<unsigned char> descriptor(needed);
  if (::GetFileSecurityA(name.c_str(), wanted, descriptor.data(), needed, &needed) == 0) return false;
  HANDLE process_token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(),
                         TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ,
                         &process_token) == 0) {
    return false;
  }
  HANDLE token = nullptr;
  const BOOL duplicated = ::DuplicateToken(process_token, SecurityImpersonation, &token);
  ::CloseHandle(process_token);
  if (duplicated == 0) return false;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD access = folder ? FILE_ADD_FILE : FILE_GENERIC_WRITE;
  ::MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof(privileges);
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const BOOL checked = ::AccessCheck(descriptor.data(), token, access, &mapping, &privileges,
                                     &privileges_size, &granted, &allowed);
  ::CloseHandle(token);
  return checked != 0 && allowed != 0;
}

}  // namespace

System ThisSystem() { return System::kWindows; }

PathFacts LookAtPath(std::string_view path) {
  const std::string name(path);
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  PathFacts out;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder) {
    out.kind = PathKind::kFolder;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    out.kind = PathKind::kOther;
  } else {
    out.kind = PathKind::kRegularFile;
  }
  // A read-only file refuses writes whatever its access list says.
  out.writable = (folder || (attributes & FILE_ATTRIBUTE_READONLY) == 0) && TokenMayWrite(name, folder);
  return out;
}

std::optional<std::uint64_t> FreeBytesAt(std::string_view path) {
  const std::string name(path);
  ULARGE_INTEGER available{};
  if (::GetDiskFreeSpaceExA(name.c_str(), &available, nullptr, nullptr) == 0) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform

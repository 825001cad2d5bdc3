// Whole-file operations with the ANSI file calls: paths are CP949 text, as
// the system's code page reads them.
#include "platform/files.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#undef ReplaceFile  // the platform's ReplaceFile, not the A/W macro of <windows.h>

namespace platform {
namespace {

class OwnedFile {
 public:
  explicit OwnedFile(HANDLE handle) : m_Handle(handle) {}
  ~OwnedFile() { Close(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  bool ok() const { return m_Handle != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return m_Handle; }
  bool Close() {
    if (m_Handle == INVALID_HANDLE_VALUE) return true;
    const bool closed = ::CloseHandle(m_Handle) != 0;
    m_Handle = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE m_Handle;
};

bool WriteAll(HANDLE file, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (::WriteFile(file, p, chunk, &written, nullptr) == 0 || written == 0) return false;
    p += written;
    count -= written;
  }
  return true;
}

// The last part of a path.
std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether the path names a device rather than a file: the device namespace
// ("\\.\COM1", "\\?\...", which the system's own paths never use) or one of
// the reserved names in any folder and with any extension ("NUL", "com3.txt").
// Such a path is refused before it is opened: opening a serial line raises
// its control lines by itself.
bool NamesDevice(std::string_view path) {
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '.' || path[2] == '?')) {
    return true;
  }
  std::string_view base = NameOf(path);
  base = base.substr(0, base.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(base, reserved)) return true;
  }
  if (base.size() == 4 && base[3] >= '0' && base[3] <= '9' &&
      (SameLetters(base.substr(0, 3), "COM") || SameLetters(base.substr(0, 3), "LPT"))) {
    return true;
  }
  return false;
}

// Opens a file on the disk and nothing else (a pipe, a console, a device
// refused after all): INVALID_HANDLE_VALUE otherwise, with the last error
// ERROR_BAD_FILE_TYPE for what is no file.
HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                    SECURITY_ATTRIBUTES* security = nullptr) {
  if (NamesDevice(path)) {
    ::SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file =
      ::CreateFileA(path.c_str(), access, share, security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// The access of a FileAccess::kPrivate file: a protected access list (the
// folder's inherited entries do not reach it) that lets in the user the
// program runs as, and the system and the administrators, who can take any
// file anyway. Windows has no counterpart of the Linux folder's group: a POS
// program reading the result files runs as the same user. Made once.
class PrivateSecurity {
 public:
  PrivateSecurity() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    m_User.resize(size);
    const bool have_user =
        size > 0 && ::GetTokenInformation(token, TokenUser, m_User.data(), size, &size) != 0;
    ::CloseHandle(token);
    if (!have_user) return;
    DWORD system_size = sizeof m_System;
    DWORD admins_size = sizeof m_Admins;
    if (::CreateWellKnownSid(WinLocalSystemSid, nullptr, m_System, &system_size) == 0 ||
        ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, m_Admins, &admins_size) == 0) {
      return;
    }
    const PSID user = reinterpret_cast<const TOKEN_USER*>(m_User.data())->User.Sid;
    const PSID sids[3] = {user, m_System, m_Admins};
    DWORD acl_size = sizeof(ACL);
    for (const PSID sid : sids) acl_size += sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid) - sizeof(DWORD);
    m_Acl.resize(acl_size);
    auto* acl = reinterpret_cast<ACL*>(m_Acl.data());
    if (::InitializeAcl(acl, acl_size, ACL_REVISION) == 0) return;
    for (const PSID sid : sids) {
      if (::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) == 0) return;
    }
    if (::InitializeSecurityDescriptor(&m_Descriptor, SECURITY_DESCRIPTOR_REVISION) == 0 ||
        ::SetSecurityDescriptorDacl(&m_Descriptor, TRUE, acl, FALSE) == 0 ||
        ::SetSecurityDescriptorControl(&m_Descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0) {
      return;
    }
    m_Attributes.nLength = sizeof m_Attributes;
    m_Attributes.lpSecurityDescriptor = &m_Descriptor;
    m_Attributes.bInheritHandle = FALSE;
    m_Ready = true;
  }

  // For CreateFileA; null when the list could not be made (the file then
  // gets what the folder gives, as it would without this).
  SECURITY_ATTRIBUTES* attributes() { return m_Ready ? &m_Attributes : nullptr; }

  // Narrows an open file (opened with WRITE_DAC) to the list; false when it
  // may not be.
  bool Apply(HANDLE file) {
    if (!m_Ready) return false;
    return ::SetSecurityInfo(file, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                             nullptr, reinterpret_cast<ACL*>(m_Acl.data()), nullptr) == ERROR_SUCCESS;
  }

 private:
  std::string m_User;
  unsigned char m_System[SECURITY_MAX_SID_SIZE] = {};
  unsigned char m_Admins[SECURITY_MAX_SID_SIZE] = {};
  std::string m_Acl;
  SECURITY_DESCRIPTOR m_Descriptor{};
  SECURITY_ATTRIBUTES m_Attributes{};
  bool m_Ready = false;
};

PrivateSecurity& Private() {
  static PrivateSecurity security;
  return security;
}

// The errors with which a folder refuses a new file, where the file itself
// may still be writable.
bool FolderRefusal(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

enum class Temporary { kReplaced, kFolderRefuses, kCannotCreate, kWriteFailed };

constexpr std::string_view kTemporaryMark = ".tmp.";

// A name beside `target` that nobody else uses: "<file>.tmp.<process>.<n>",
// the shape RemoveStaleTemporaries knows.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + std::string(kTemporaryMark) + std::to_string(::GetCurrentProcessId()) + "." +
         std::to_string(counter.fetch_add(1));
}

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The writer's process id when `name` is "<file>.tmp.<pid>.<n>" (with
// `of_file` as <file> when it is not empty), else 0.
DWORD TemporaryWriter(std::string_view name, std::string_view of_file) {
  const std::size_t last_dot = name.rfind('.');
  if (last_dot == std::string_view::npos || !AllDigits(name.substr(last_dot + 1))) return 0;
  const std::string_view before = name.substr(0, last_dot);
  const std::size_t mark = before.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  if (!of_file.empty() && !SameLetters(before.substr(0, mark), of_file)) return 0;
  const std::string_view pid_text = before.substr(mark + kTemporaryMark.size());
  if (!AllDigits(pid_text)) return 0;
  unsigned long long pid = 0;
  for (const char c : pid_text) pid = pid * 10 + static_cast<unsigned>(c - '0');
  if (pid == 0 || pid > 0xFFFFFFFFull) return 0;
  return static_cast<DWORD>(pid);
}

// A process that can be opened and has not ended, or one that exists but
// may not be opened (another user's), still runs.
bool ProcessRuns(DWORD pid) {
  if (pid == ::GetCurrentProcessId()) return true;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = ::GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
  ::CloseHandle(process);
  return runs;
}

// The bytes into a new file beside the target, which then takes the
// target's name (MoveFileExA replaces it whole): a reader sees the old file
// or the new one. kSynced writes the file through before the rename and the
// rename through to the disk. A kPrivate file is private from its creation
// on; otherwise it gets what the folder gives every new file, which is what
// the file it replaces had, unless someone changed that file's own list.
Temporary ReplaceThroughTemporary(const std::string& target, const void* bytes, std::size_t count,
                                  Durability durability, FileAccess access) {
  SECURITY_ATTRIBUTES* security = access == FileAccess::kPrivate ? Private().attributes() : nullptr;
  std::string temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = TemporaryName(target);
    created = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (created == INVALID_HANDLE_VALUE) {
    return FolderRefusal(::GetLastError()) ? Temporary::kFolderRefuses : Temporary::kCannotCreate;
  }
  {
    OwnedFile file(created);
    bool ok = WriteAll(file.get(), bytes, count);
    if (ok && durability == Durability::kSynced) ok = ::FlushFileBuffers(file.get()) != 0;
    ok = file.Close() && ok;
    if (!ok) {
      ::DeleteFileA(temporary.c_str());
      return Temporary::kWriteFailed;
    }
  }
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (durability == Durability::kSynced) flags |= MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExA(temporary.c_str(), target.c_str(), flags) == 0) {
    const DWORD error = ::GetLastError();
    ::DeleteFileA(temporary.c_str());
    // A read-only or locked file in the way: the rewrite in place says more.
    return FolderRefusal(error) ? Temporary::kFolderRefuses : Temporary::kWriteFailed;
  }
  return Temporary::kReplaced;
}

// Where the folder takes no new file: the file itself rewritten under an
// exclusive lock, from its start, then cut to the new length. A kPrivate
// write narrows the file first where that is ours to do (WRITE_DAC).
FileResult RewriteInPlace(const std::string& target, const void* bytes, std::size_t count,
                          Durability durability, FileAccess access) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const bool narrow = access == FileAccess::kPrivate;
  OwnedFile file(OpenDiskFile(target, GENERIC_WRITE | (narrow ? WRITE_DAC : 0), share, OPEN_EXISTING));
  if (!file.ok() && narrow && ::GetLastError() == ERROR_ACCESS_DENIED) {
    file.Close();  // another user's file: rewritten as its owner made it
    return RewriteInPlace(target, bytes, count, durability, FileAccess::kAsReplaced);
  }
  if (!file.ok()) return FileResult::kCannotOpen;
  OVERLAPPED whole{};
  if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
    return FileResult::kCannotOpen;
  }
  if (narrow) (void)Private().Apply(file.get());
  bool ok = WriteAll(file.get(), bytes, count) && ::SetEndOfFile(file.get()) != 0;
  if (ok && durability == Durability::kSynced) ok = ::FlushFileBuffers(file.get()) != 0;
  ::UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
  return ok ? FileResult::kOk : FileResult::kWriteFailed;
}

std::int64_t Nanoseconds(const LARGE_INTEGER& time) { return time.QuadPart * 100; }

}  // namespace

namespace {

// `count` bytes from the file's position, or fewer at its end; -1 when a
// read fails: part of a file is no file, and whatever came before a failed
// read is not passed on as if it were the whole.
long ReadFrom(HANDLE file, void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t left = count - total;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (::ReadFile(file, p + total, chunk, &got, nullptr) == 0) return -1;
    if (got == 0) break;
    total += got;
  }
  return static_cast<long>(total);
}

}  // namespace

long ReadFilePrefix(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string name(path);
  // A folder does not open this way; a device or a pipe is refused.
  OwnedFile file(OpenDiskFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING));
  if (!file.ok()) return -1;
  return ReadFrom(file.get(), buffer, capacity);
}

long ReadFileTail(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string name(path);
  OwnedFile file(OpenDiskFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING));
  LARGE_INTEGER size{};
  if (!file.ok() || ::GetFileSizeEx(file.get(), &size) == 0 || size.QuadPart < 0) return -1;
  const auto whole = static_cast<std::uint64_t>(size.QuadPart);
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(whole, capacity));
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(whole - count);
  if (::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) == 0) return -1;
  return ReadFrom(file.get(), buffer, count);
}

FileResult ReplaceFile(std::string_view path, const void* bytes, std::size_t count, Durability durability,
                       FileAccess access) {
  const std::string target(path);
  if (NamesDevice(target)) return FileResult::kCannotOpen;
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  const bool had_old = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && !had_old)
    return FileResult::kCannotOpen;  // a folder in the way
  switch (ReplaceThroughTemporary(target, bytes, count, durability, access)) {
    case Temporary::kReplaced: return FileResult::kOk;
    case Temporary::kWriteFailed: return FileResult::kWriteFailed;
    case Temporary::kCannotCreate: return FileResult::kCannotOpen;
    case Temporary::kFolderRefuses: break;
  }
  if (!had_old) return FileResult::kCannotOpen;  // a folder that takes no new file cannot get this one
  return RewriteInPlace(target, bytes, count, durability, access);
}

// ReplaceFileW keeps nothing to write into again.
void ReuseDisplacedFiles(bool) {}

std::size_t RemoveStaleTemporaries(std::string_view folder, std::string_view of_file) {
  const std::string base(folder);
  const std::string pattern = base + "\\*";
  WIN32_FIND_DATAA found{};
  const HANDLE listing = ::FindFirstFileA(pattern.c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return 0;
  const std::string_view only = of_file.empty() ? std::string_view() : NameOf(of_file);
  std::size_t removed = 0;
  do {
    const DWORD writer = TemporaryWriter(found.cFileName, only);
    if (writer == 0 || ProcessRuns(writer)) continue;
    // Only a file is a leftover temporary; a folder or a link of that name
    // is not touched.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::string leftover = base + "\\" + found.cFileName;
    if (::DeleteFileA(leftover.c_str()) != 0) ++removed;
  } while (::FindNextFileA(listing, &found) != 0);
  ::FindClose(listing);
  return removed;
}

bool DirectoryExists(std::string_view path) {
  const std::string name(path);
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool AppendToFile(std::string_view path, const void* bytes, std::size_t count) {
  const std::string name(path);
  // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
  // Opened as it is, or made anew (and then private) when missing; a file
  // that appears between the two tries is opened as it is.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  for (int attempt = 0; attempt < 10; ++attempt) {
    HANDLE opened = OpenDiskFile(name, FILE_APPEND_DATA, share, OPEN_EXISTING);
    if (opened == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      opened = OpenDiskFile(name, FILE_APPEND_DATA, share, CREATE_NEW, Private().attributes());
      if (opened == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    }
    if (opened == INVALID_HANDLE_VALUE) return false;
    OwnedFile file(opened);
    const bool ok = WriteAll(file.get(), bytes, count);
    return file.Close() && ok;
  }
  return false;
}

FileStamp StampOf(std::string_view path) {
  FileStamp stamp;
  const std::string name(path);
  OwnedFile file(::CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.ok()) return stamp;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (::GetFileInformationByHandle(file.get(), &info) == 0 ||
      ::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &times, sizeof times) == 0) {
    return stamp;
  }
  stamp.exists = true;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.modified_ns = Nanoseconds(times.LastWriteTime);
  stamp.changed_ns = Nanoseconds(times.ChangeTime);
  return stamp;
}

RemoveResult RemoveFileAt(std::string_view path) {
  const std::string name(path);
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RemoveResult::kNoFile
                                                                          : RemoveResult::kFailed;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveResult::kNotAFile;
  if (::DeleteFileA(name.c_str()) != 0) return RemoveResult::kRemoved;
  return ::GetLastError() == ERROR_FILE_NOT_FOUND ? RemoveResult::kNoFile : RemoveResult::kFailed;
}

}  // namespace platform

// Whole-file operations with the ANSI file calls: paths are CP949 text, as
// the system's code page reads them.
#include "platform/files.h"

#include <windows.h>

#include <string>

#undef ReplaceFile  // the platform's ReplaceFile, not the A/W macro of <windows.h>

namespace platform {
namespace {

class OwnedFile {
 public:
  explicit OwnedFile(HANDLE handle) : handle_(handle) {}
  ~OwnedFile() { Close(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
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

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, slash);
}

// The errors with which a folder refuses a new file, where the file itself
// may still be writable.
bool FolderRefusal(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

enum class Temporary { kReplaced, kFolderRefuses, kCannotCreate, kWriteFailed };

// The bytes into a new file beside the target, which then takes the
// target's name (MoveFileExA replaces it whole): a reader sees the old file
// or the new one. kSynced writes the file through before the rename and the
// rename through to the disk.
Temporary ReplaceThroughTemporary(const std::string& target, const void* bytes, std::size_t count,
                                  Durability durability) {
  char temporary[MAX_PATH] = {};
  if (::GetTempFileNameA(FolderOf(target).c_str(), "rvo", 0, temporary) == 0) {
    const DWORD error = ::GetLastError();
    return FolderRefusal(error) ? Temporary::kFolderRefuses : Temporary::kCannotCreate;
  }
  {
    OwnedFile file(::CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    bool ok = file.ok() && WriteAll(file.get(), bytes, count);
    if (ok && durability == Durability::kSynced) ok = ::FlushFileBuffers(file.get()) != 0;
    ok = file.Close() && ok;
    if (!ok) {
      ::DeleteFileA(temporary);
      return Temporary::kWriteFailed;
    }
  }
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (durability == Durability::kSynced) flags |= MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExA(temporary, target.c_str(), flags) == 0) {
    const DWORD error = ::GetLastError();
    ::DeleteFileA(temporary);
    // A read-only or locked file in the way: the rewrite in place says more.
    return FolderRefusal(error) ? Temporary::kFolderRefuses : Temporary::kWriteFailed;
  }
  return Temporary::kReplaced;
}

// Where the folder takes no new file: the file itself rewritten under an
// exclusive lock, from its start, then cut to the new length.
FileResult RewriteInPlace(const std::string& target, const void* bytes, std::size_t count, Durability durability) {
  OwnedFile file(::CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return FileResult::kCannotOpen;
  OVERLAPPED whole{};
  if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
    return FileResult::kCannotOpen;
  }
  bool ok = WriteAll(file.get(), bytes, count) && ::SetEndOfFile(file.get()) != 0;
  if (ok && durability == Durability::kSynced) ok = ::FlushFileBuffers(file.get()) != 0;
  ::UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
  return ok ? FileResult::kOk : FileResult::kWriteFailed;
}

std::int64_t Nanoseconds(const LARGE_INTEGER& time) { return time.QuadPart * 100; }

}  // namespace

long ReadFilePrefix(std::string_view path, void* buffer, std::size_t capacity) {
  const std::string name(path);
  OwnedFile file(::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return -1;  // a folder does not open this way either
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < capacity) {
    const std::size_t left = capacity - total;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (::ReadFile(file.get(), p + total, chunk, &got, nullptr) == 0 || got == 0) break;
    total += got;
  }
  return static_cast<long>(total);
}

FileResult ReplaceFile(std::string_view path, const void* bytes, std::size_t count, Durability durability) {
  const std::string target(path);
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  const bool had_old = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && !had_old) return FileResult::kCannotOpen;  // a folder in the way
  switch (ReplaceThroughTemporary(target, bytes, count, durability)) {
    case Temporary::kReplaced:
      return FileResult::kOk;
    case Temporary::kWriteFailed:
      return FileResult::kWriteFailed;
    case Temporary::kCannotCreate:
      return FileResult::kCannotOpen;
    case Temporary::kFolderRefuses:
      break;
  }
  if (!had_old) return FileResult::kCannotOpen;  // a folder that takes no new file cannot get this one
  return RewriteInPlace(target, bytes, count, durability);
}

bool DirectoryExists(std::string_view path) {
  const std::string name(path);
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool AppendToFile(std::string_view path, const void* bytes, std::size_t count) {
  const std::string name(path);
  // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
  OwnedFile file(::CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  const bool ok = WriteAll(file.get(), bytes, count);
  return file.Close() && ok;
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

}  // namespace platform

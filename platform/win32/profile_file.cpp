// Profile strings with the system's own WritePrivateProfileStringA and
// GetPrivateProfileStringA, which every other program on the PC (Tarvox, a
// POS program) uses on the same files: their matching, trimming and quoting
// are the system's, and the system serialises their writes. What this
// module adds is the refusal of names and values that would break the
// file's lines, the size limit, and the flush of a synced write.
#include "platform/profile_file.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#undef GetProfileString    // the platform's GetProfileString, not the A/W macro of <windows.h>
#undef WriteProfileString  // the platform's WriteProfileString, not the A/W macro of <windows.h>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ValidNames(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view s = Trim(section);
  const std::string_view k = Trim(key);
  if (s.empty() || k.empty()) return false;
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) return false;
  if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) return false;
  return k.front() != '[' && k.front() != ';' && k.front() != '#';
}

// The file's size, -1 when it does not exist, -2 when it is no usable file.
long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    const DWORD error = ::GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? -1 : -2;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -2;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool WithinLimit(const std::string& path) {
  const long long size = FileSize(path);
  return size == -1 || (size >= 0 && static_cast<unsigned long long>(size) <= kMaxProfileFileBytes);
}

// A list of NUL-ended names ended by an empty one, as the profile calls
// give sections and keys, read into a buffer that grows until it holds all.
std::vector<std::string> NameList(const std::string& path, const char* section) {
  std::vector<char> buffer(4096);
  for (;;) {
    const DWORD n =
        section == nullptr
            ? ::GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str())
            : ::GetPrivateProfileStringA(section, nullptr, "", buffer.data(),
                                         static_cast<DWORD>(buffer.size()), path.c_str());
    if (n + 2 < buffer.size() || buffer.size() >= kMaxProfileFileBytes) {
      std::vector<std::string> names;
      for (const char* p = buffer.data(); *p != '\0' && p < buffer.data() + n; p += std::strlen(p) + 1) {
        names.emplace_back(p);
      }
      return names;
    }
    buffer.resize(buffer.size() * 4);
  }
}

bool HasName(const std::vector<std::string>& names, std::string_view wanted) {
  const std::string w(Trim(wanted));
  for (const std::string& name : names) {
    if (::lstrcmpiA(name.c_str(), w.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

ProfileWriteResult WriteProfileValue(std::string_view path, std::string_view section, std::string_view key,
                                     std::string_view value, Durability durability) {
  if (!ValidNames(section, key, value)) return ProfileWriteResult::kRefused;
  const std::string file(path);
  const long long size = FileSize(file);
  if (size == -2 || (size >= 0 && static_cast<unsigned long long>(size) > kMaxProfileFileBytes)) {
    return ProfileWriteResult::kUnusable;
  }
  if (size >= 0 && static_cast<unsigned long long>(size) + section.size() + key.size() + value.size() + 8 >
                       kMaxProfileFileBytes) {
    return ProfileWriteResult::kRefused;
  }
  const std::string s(section);
  const std::string k(key);
  const std::string v(value);
  if (durability == Durability::kVisible && size >= 0) {
    std::string found;
    if (FindProfileValue(file, section, key, found) == ProfileLookup::kFound && found == v) {
      return ProfileWriteResult::kWritten;  // its bytes would not change
    }
  }
  if (::WritePrivateProfileStringA(s.c_str(), k.c_str(), v.c_str(), file.c_str()) == 0) {
    const DWORD error = ::GetLastError();
    return (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) ? ProfileWriteResult::kWriteFailed
                                                                         : ProfileWriteResult::kCannotWrite;
  }
  if (durability == Durability::kSynced) {
    const HANDLE written = ::CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (written == INVALID_HANDLE_VALUE) return ProfileWriteResult::kWriteFailed;
    const bool flushed = ::FlushFileBuffers(written) != 0;
    ::CloseHandle(written);
    if (!flushed) return ProfileWriteResult::kWriteFailed;
  }
  return ProfileWriteResult::kWritten;
}

ProfileWriteResult WriteProfileValues(std::string_view path, std::string_view section,
                                      const ProfileKeyValue* pairs, std::size_t count,
                                      Durability durability) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!ValidNames(section, pairs[i].key, pairs[i].value)) return ProfileWriteResult::kRefused;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const ProfileWriteResult written =
        WriteProfileValue(path, section, pairs[i].key, pairs[i].value, durability);
    if (written != ProfileWriteResult::kWritten) return written;
  }
  return ProfileWriteResult::kWritten;
}

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
  return WriteProfileValue(path, section, key, value, Durability::kVisible) == ProfileWriteResult::kWritten;
}

std::size_t GetProfileString(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view fallback, char* out, std::size_t size) {
  if (size == 0 || out == nullptr) return 0;
  const std::string file(path);
  const std::string s(section);
  const std::string k(key);
  // The fallback's trailing blanks go, as the system drops them.
  std::string f(fallback.substr(0, fallback.find('\0')));
  while (!f.empty() && IsBlank(f.back())) f.pop_back();
  if (!WithinLimit(file)) {
    const std::size_t n = f.size() < size - 1 ? f.size() : size - 1;
    std::memcpy(out, f.data(), n);
    out[n] = '\0';
    return n;
  }
  const DWORD limit = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
  const DWORD n = ::GetPrivateProfileStringA(s.c_str(), k.c_str(), f.c_str(), out, limit, file.c_str());
  out[n < size ? n : size - 1] = '\0';
  return n;
}

ProfileLookup FindProfileValue(std::string_view path, std::string_view section, std::string_view key,
                               std::string& value) {
  value.clear();
  const std::string file(path);
  if (FileSize(file) < 0 || !WithinLimit(file)) return ProfileLookup::kNoSection;
  if (!HasName(NameList(file, nullptr), section)) return ProfileLookup::kNoSection;
  const std::string s(Trim(section));
  if (!HasName(NameList(file, s.c_str()), key)) return ProfileLookup::kNoKey;
  const std::string k(Trim(key));
  std::vector<char> buffer(4096);
  for (;;) {
    const DWORD n = ::GetPrivateProfileStringA(s.c_str(), k.c_str(), "", buffer.data(),
                                               static_cast<DWORD>(buffer.size()), file.c_str());
    if (n + 1 < buffer.size() || buffer.size() >= kMaxProfileFileBytes) {
      value.assign(buffer.data(), n);
      return ProfileLookup::kFound;
    }
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace platform

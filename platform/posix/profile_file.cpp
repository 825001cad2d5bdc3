#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "posix/path_conversion.h"

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsBlank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsBlank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view UpToNul(std::string_view s) {
  const auto nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

constexpr bool IsCp949LeadByte(unsigned char c) { return c >= 0x81 && c != 0xFF; }

constexpr unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Case-insensitive for ASCII letters only. The trail byte of a CP949
// double-byte character can be an ASCII letter ("\x81\x41" is not
// "\x81\x61"), so both bytes of such a character must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  while (i < a.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (IsCp949LeadByte(ca) && i + 1 < a.size()) {
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      i += 2;
      continue;
    }
    if (FoldAscii(ca) != FoldAscii(cb)) return false;
    ++i;
  }
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsWritableSection(std::string_view section) {
  return !section.empty() && !HasLineBreakOrNul(section) &&
         section.find(']') == std::string_view::npos;
}

bool IsWritableKey(std::string_view key) {
  return !key.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
         key.front() != '[' && key.front() != ';' && key.front() != '#';
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;    // section or key name, trimmed
  std::size_t value_at = 0;  // kKey: offset of the value (just after '=') in the line
};

ParsedLine ParseLine(std::string_view line) {
  ParsedLine parsed;
  const std::string_view body = Trim(line);
  if (body.empty()) {
    parsed.kind = LineKind::kBlank;
  } else if (body.front() == ';' || body.front() == '#') {
    parsed.kind = LineKind::kComment;
  } else if (body.front() == '[') {
    // "[name]", anything after the ']' ignored; without ']' it is no header.
    const auto close = body.find(']');
    if (close != std::string_view::npos) {
      parsed.kind = LineKind::kSection;
      parsed.name = Trim(body.substr(1, close - 1));
    }
  } else if (const auto eq = line.find('='); eq != std::string_view::npos) {
    const std::string_view name = Trim(line.substr(0, eq));
    if (!name.empty()) {
      parsed.kind = LineKind::kKey;
      parsed.name = name;
      parsed.value_at = eq + 1;
    }
  }
  return parsed;
}

// Walks the file line by line. A line ends at LF; a CR just before the LF
// belongs to the line end, not to the text.
class LineCursor {
 public:
  explicit LineCursor(std::string_view content) : content_(content) {}

  bool Next() {
    if (next_ >= content_.size()) return false;
    begin_ = next_;
    const auto lf = content_.find('\n', begin_);
    next_ = lf == std::string_view::npos ? content_.size() : lf + 1;
    std::size_t text_end = lf == std::string_view::npos ? content_.size() : lf;
    if (lf != std::string_view::npos && text_end > begin_ && content_[text_end - 1] == '\r') {
      --text_end;
    }
    text_ = content_.substr(begin_, text_end - begin_);
    return true;
  }

  std::string_view text() const { return text_; }
  std::size_t begin() const { return begin_; }
  std::size_t text_end() const { return begin_ + text_.size(); }
  std::size_t next() const { return next_; }

 private:
  std::string_view content_;
  std::string_view text_;
  std::size_t begin_ = 0;
  std::size_t next_ = 0;
};

// Where a key stands in a file, or where it would go.
struct KeyPlace {
  bool section_found = false;
  bool key_found = false;
  std::size_t value_begin = 0;  // key found: the value's bytes in the file
  std::size_t value_end = 0;
  std::size_t insert_at = 0;    // section found, key not: where the new line goes
};

KeyPlace FindKey(std::string_view content, std::string_view section, std::string_view key) {
  KeyPlace place;
  bool inside = false;
  LineCursor cursor(content);
  while (cursor.Next()) {
    const ParsedLine line = ParseLine(cursor.text());
    if (line.kind == LineKind::kSection) {
      // Only the first section of the name counts.
      if (inside) break;
      if (!place.section_found && SameName(line.name, section)) {
        inside = true;
        place.section_found = true;
        place.insert_at = cursor.next();
      }
      continue;
    }
    if (!inside || line.kind != LineKind::kKey) continue;
    if (SameName(line.name, key)) {
      place.key_found = true;
      place.value_begin = cursor.begin() + line.value_at;
      place.value_end = cursor.text_end();
      return place;
    }
    place.insert_at = cursor.next();
  }
  return place;
}

enum class ReadOutcome { kOk, kMissing, kUnusable };

// Reads the whole profile. A file larger than the limit, a folder, or a file
// that cannot be read is unusable.
ReadOutcome ReadProfile(const std::string& fs_path, std::string& content) {
  content.clear();
  // O_NONBLOCK: a FIFO put in the file's place must not hang the caller.
  const int fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kUnusable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxProfileFileBytes) {
    ::close(fd);
    return ReadOutcome::kUnusable;
  }
  // One byte more than fstat said, so that a file grown since is noticed;
  // the buffer grows up to one byte past the limit, never further.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  content.resize(capacity);
  std::size_t total = 0;
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, content.data() + total, capacity - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (total < capacity) continue;
    if (capacity > kMaxProfileFileBytes) break;
    capacity = capacity * 2 < kMaxProfileFileBytes + 1 ? capacity * 2 : kMaxProfileFileBytes + 1;
    content.resize(capacity);
  }
  ::close(fd);
  if (failed || total > kMaxProfileFileBytes) {
    content.clear();
    return ReadOutcome::kUnusable;
  }
  content.resize(total);
  return ReadOutcome::kOk;
}

// The writers' lock: flock on "<file>.lock", held until destruction. The
// lock file is never removed, since removing it would let two writers lock
// two different files.
class WriterLock {
 public:
  explicit WriterLock(const std::string& fs_path) {
    const std::string lock_path = fs_path + ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool EndsOpen(std::string_view content) { return !content.empty() && content.back() != '\n'; }

void AppendKeyLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.push_back('=');
  out.append(value);
  out.append(kLineEnd);
}

std::string Updated(std::string_view content, std::string_view section, std::string_view key,
                    std::string_view value) {
  const KeyPlace place = FindKey(content, section, key);
  std::string out;
  out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  if (place.key_found) {
    // The rest of the line keeps its own line end.
    out.append(content.substr(0, place.value_begin));
    out.append(value);
    out.append(content.substr(place.value_end));
  } else if (place.section_found) {
    const std::string_view before = content.substr(0, place.insert_at);
    out.append(before);
    if (EndsOpen(before)) out.append(kLineEnd);
    AppendKeyLine(out, key, value);
    out.append(content.substr(place.insert_at));
  } else {
    out.append(content);
    if (EndsOpen(content)) out.append(kLineEnd);
    out.push_back('[');
    out.append(section);
    out.push_back(']');
    out.append(kLineEnd);
    AppendKeyLine(out, key, value);
  }
  return out;
}

// GetPrivateProfileString drops one pair of quotes around a value.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::size_t CopyOut(std::string_view text, char* out, std::size_t size) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

}  // namespace

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (!IsWritableSection(section) || !IsWritableKey(key) || HasLineBreakOrNul(value)) {
    return false;
  }
  const std::string fs_path = posix::FileSystemPath(path);
  const WriterLock lock(fs_path);
  if (!lock.held()) return false;
  std::string content;
  if (ReadProfile(fs_path, content) == ReadOutcome::kUnusable) return false;
  const std::string updated = Updated(content, section, key, value);
  if (updated.size() > kMaxProfileFileBytes) return false;
  return ReplaceFile(path, updated.data(), updated.size()) == FileResult::kOk;
}

ProfileLookup FindProfileValue(std::string_view path, std::string_view section, std::string_view key,
                               std::string& value) {
  value.clear();
  section = Trim(section);
  key = Trim(key);
  std::string content;
  if (section.empty() || ReadProfile(posix::FileSystemPath(path), content) != ReadOutcome::kOk) {
    return ProfileLookup::kNoSection;
  }
  const KeyPlace place = FindKey(content, section, key);
  if (!place.section_found) return ProfileLookup::kNoSection;
  if (key.empty() || !place.key_found) return ProfileLookup::kNoKey;
  const std::string_view raw =
      std::string_view(content).substr(place.value_begin, place.value_end - place.value_begin);
  value = Unquoted(Trim(UpToNul(raw)));
  return ProfileLookup::kFound;
}

std::size_t GetProfileString(std::string_view path, std::string_view section,
                             std::string_view key, std::string_view fallback, char* out,
                             std::size_t size) {
  if (size == 0 || out == nullptr) return 0;
  std::string value;
  if (FindProfileValue(path, section, key, value) != ProfileLookup::kFound) {
    return CopyOut(TrimEnd(UpToNul(fallback)), out, size);
  }
  return CopyOut(value, out, size);
}

}  // namespace platform

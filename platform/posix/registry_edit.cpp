// Registry edits on Linux: the system registry file rewritten whole under an
// exclusive lock on the file itself (the profile strings lock a file beside theirs),
// through a temporary in the same folder renamed over it.
#include "platform/registry_edit.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "platform/text_codec.h"
#include "posix/descriptor.h"
#include "posix/registry_file.h"

namespace platform {
namespace {

// A registry file larger than this is not one of ours: it is left alone.
constexpr std::size_t kMaxRegistryFileBytes = 1024 * 1024;
constexpr char kDefaultValueName[] = "@";

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// `key` itself or one of its subkeys.
bool InTree(std::string_view section, std::string_view key) {
  if (SameName(section, key)) return true;
  return section.size() > key.size() && section[key.size()] == '\\' &&
         SameName(section.substr(0, key.size()), key);
}

bool IsSubkeyOf(std::string_view section, std::string_view key) {
  return section.size() > key.size() && InTree(section, key);
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsValidKey(std::string_view key) {
  return !Trim(key).empty() && !HasLineBreakOrNul(key) && key.find(']') == std::string_view::npos &&
         key.front() != '\\' && key.back() != '\\';
}

bool IsValidName(std::string_view name) {
  return !HasLineBreakOrNul(name) && name.find('=') == std::string_view::npos &&
         (name.empty() || (name.front() != '[' && name.front() != ';' && name.front() != '#')) &&
         Trim(name).size() == name.size();
}

// The section a header line opens ("[name]"), if it is one.
bool SectionOf(std::string_view line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const std::size_t close = t.rfind(']');
  if (close == std::string_view::npos || close == 0) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// The name of a value line ("name=value"), if it is one.
bool ValueNameOf(std::string_view line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  name = Trim(t.substr(0, eq));
  return true;
}

class RegistryText {
 public:
  explicit RegistryText(const std::string& content) {
    std::size_t at = 0;
    while (at < content.size()) {
      const std::size_t nl = content.find('\n', at);
      Line line;
      if (nl == std::string::npos) {
        line.text = content.substr(at);
        at = content.size();
      } else {
        line.text = content.substr(at, nl - at);
        line.end = "\n";
        at = nl + 1;
        if (!line.text.empty() && line.text.back() == '\r') {
          line.text.pop_back();
          line.end = "\r\n";
        }
      }
      lines_.push_back(std::move(line));
    }
    if (!lines_.empty() && lines_.front().end == "\r\n") end_ = "\r\n";
  }

  std::string Text() const {
    std::string out;
    for (const Line& line : lines_) out += line.text + line.end;
    return out;
  }

  void SetValue(const std::string& key, const std::string& name, const std::string& value) {
    const std::string written = name.empty() ? kDefaultValueName : name;
    std::string line = written;
    line += '=';
    line += value;
    std::size_t header = FindSection(key);
    if (header == kNone) header = AppendSection(key);
    const std::size_t end = SectionEnd(header);
    std::size_t last_value = header;
    for (std::size_t i = header + 1; i < end; ++i) {
      std::string_view found;
      if (!ValueNameOf(lines_[i].text, found)) continue;
      if (SameName(found, written)) {
        lines_[i].text = std::move(line);
        return;
      }
      last_value = i;
    }
    Insert(last_value + 1, std::move(line));
  }

  void CreateKey(const std::string& key) {
    if (FindSection(key) == kNone) AppendSection(key);
  }

  void DeleteTree(const std::string& key) {
    std::size_t i = 0;
    while (i < lines_.size()) {
      std::string_view section;
      if (SectionOf(lines_[i].text, section) && InTree(section, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i),
                     lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(i)));
        continue;
      }
      ++i;
    }
  }

  void DeleteIfEmpty(const std::string& key) {
    const std::size_t header = FindSection(key);
    if (header == kNone) return;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
      std::string_view name;
      if (ValueNameOf(lines_[i].text, name)) return;
    }
    for (const Line& line : lines_) {
      std::string_view section;
      if (SectionOf(line.text, section) && IsSubkeyOf(section, key)) return;
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t FindSection(std::string_view key) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      std::string_view section;
      if (SectionOf(lines_[i].text, section) && SameName(section, key)) return i;
    }
    return kNone;
  }

  // The line after the section's last one: the next header, or the end.
  std::size_t SectionEnd(std::size_t header) const {
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
      std::string_view section;
      if (SectionOf(lines_[i].text, section)) return i;
    }
    return lines_.size();
  }

  std::size_t AppendSection(const std::string& key) {
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end_;
    lines_.push_back({"[" + key + "]", end_});
    return lines_.size() - 1;
  }

  void Insert(std::size_t at, std::string text) {
    if (at == lines_.size() && !lines_.empty() && lines_.back().end.empty()) lines_.back().end = end_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), end_});
  }

  std::vector<Line> lines_;
  std::string end_ = "\n";
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An exclusive flock on the file that the path names once it is held; a
// missing file is created empty so that there is something to lock.
bool LockRegistryFile(const std::string& path, posix::Descriptor& fd, struct stat& held) {
  for (int round = 0; round < 100; ++round) {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (fd.get() < 0) return false;
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
    int locked = -1;
    do {
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 || ::fstat(fd.get(), &held) != 0) return false;
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && SameFile(named, held)) return true;
  }
  return false;
}

bool ReadAll(int fd, std::size_t size, std::string& content) {
  if (size > kMaxRegistryFileBytes) return false;
  content.assign(size, '\0');
  std::size_t total = 0;
  while (total < size) {
    const ssize_t n = ::pread(fd, content.data() + total, size - total, static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    total += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    total += static_cast<std::size_t>(n);
  }
  return true;
}

// The new text in a temporary beside the file, flushed and renamed over it.
bool Replace(const std::string& path, const std::string& text, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  const int raw = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (raw < 0) return false;
  posix::Descriptor fd(raw);
  const bool written =
      ::fchmod(fd.get(), mode & 07777) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const posix::Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return true;
}

}  // namespace

void RegistryEdit::SetValue(std::string_view key_path, std::string_view name, std::string_view value) {
  changes_.push_back({Change::Kind::kSetValue, std::string(key_path), std::string(name), std::string(value)});
}

void RegistryEdit::CreateKey(std::string_view key_path) {
  changes_.push_back({Change::Kind::kCreateKey, std::string(key_path), {}, {}});
}

void RegistryEdit::DeleteTree(std::string_view key_path) {
  changes_.push_back({Change::Kind::kDeleteTree, std::string(key_path), {}, {}});
}

void RegistryEdit::DeleteIfEmpty(std::string_view key_path) {
  changes_.push_back({Change::Kind::kDeleteIfEmpty, std::string(key_path), {}, {}});
}

RegistryEditStatus RegistryEdit::Apply() const {
  // The file is UTF-8; the edit's texts are CP949.
  struct Converted {
    Change::Kind kind;
    std::string key, name, value;
  };
  std::vector<Converted> converted;
  converted.reserve(changes_.size());
  for (const Change& change : changes_) {
    Converted c{change.kind, {}, {}, {}};
    if (!Cp949ToUtf8(change.key, c.key) || !Cp949ToUtf8(change.name, c.name) ||
        !Cp949ToUtf8(change.value, c.value)) {
      return RegistryEditStatus::kInvalid;
    }
    if (!IsValidKey(c.key) || !IsValidName(c.name) || HasLineBreakOrNul(c.value)) {
      return RegistryEditStatus::kInvalid;
    }
    converted.push_back(std::move(c));
  }

  const std::string path = posix::RegistryFilePath();
  posix::Descriptor lock;
  struct stat held {};
  std::string content;
  if (!LockRegistryFile(path, lock, held) ||
      !ReadAll(lock.get(), static_cast<std::size_t>(held.st_size), content)) {
    return RegistryEditStatus::kCannotWrite;
  }
  RegistryText text(content);
  for (const Converted& c : converted) {
    switch (c.kind) {
      case Change::Kind::kSetValue:
        text.SetValue(c.key, c.name, c.value);
        break;
      case Change::Kind::kCreateKey:
        text.CreateKey(c.key);
        break;
      case Change::Kind::kDeleteTree:
        text.DeleteTree(c.key);
        break;
      case Change::Kind::kDeleteIfEmpty:
        text.DeleteIfEmpty(c.key);
        break;
    }
  }
  const std::string updated = text.Text();
  if (updated.size() > kMaxRegistryFileBytes) return RegistryEditStatus::kCannotWrite;
  if (updated == content) return RegistryEditStatus::kOk;
  return Replace(path, updated, held.st_mode) ? RegistryEditStatus::kOk : RegistryEditStatus::kCannotWrite;
}

}  // namespace platform

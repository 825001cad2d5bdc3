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
#include "posix/profile_text.h"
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

// Names match, and lines are read, exactly as the registry's reader (the
// profile parser) matches and reads them: a key the edit finds is the key
// the reader finds.
bool SameName(std::string_view a, std::string_view b) { return posix::SameProfileName(a, b); }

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

// A key path that begins or ends with a blank would be read back trimmed,
// another key than the one written: its section would be added again at
// every edit.
bool IsValidKey(std::string_view key) {
  return !key.empty() && Trim(key).size() == key.size() && !HasLineBreakOrNul(key) &&
         key.find(']') == std::string_view::npos && key.front() != '\\' && key.back() != '\\';
}

bool IsValidName(std::string_view name) {
  return !HasLineBreakOrNul(name) && name.find('=') == std::string_view::npos &&
         (name.empty() || (name.front() != '[' && name.front() != ';' && name.front() != '#')) &&
         Trim(name).size() == name.size();
}

// The section a header line opens ("[name]", anything after the ']'
// ignored), if it is one.
bool SectionOf(std::string_view line, std::string_view& name) {
  const posix::ProfileLine parsed = posix::ParseProfileLine(line);
  if (parsed.kind != posix::ProfileLine::Kind::kSection) return false;
  name = parsed.name;
  return true;
}

// The name of a value line ("name=value"), if it is one.
bool ValueNameOf(std::string_view line, std::string_view& name) {
  const posix::ProfileLine parsed = posix::ParseProfileLine(line);
  if (parsed.kind != posix::ProfileLine::Kind::kKey) return false;
  name = parsed.name;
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
      m_Lines.push_back(std::move(line));
    }
    if (!m_Lines.empty() && m_Lines.front().end == "\r\n") m_End = "\r\n";
  }

  std::string Text() const {
    std::string out;
    for (const Line& line : m_Lines) out += line.text + line.end;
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
      if (!ValueNameOf(m_Lines[i].text, found)) continue;
      if (SameName(found, written)) {
        m_Lines[i].text = std::move(line);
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
    while (i < m_Lines.size()) {
      std::string_view section;
      if (SectionOf(m_Lines[i].text, section) && InTree(section, key)) {
        m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(i),
                      m_Lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(i)));
        continue;
      }
      ++i;
    }
  }

  // A key written as several sections of one name is empty only when all of
  // them are, and goes as a whole: removing only the first would bring the
  // next one into the reader's view.
  void DeleteIfEmpty(const std::string& key) {
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < m_Lines.size(); ++i) {
      std::string_view section;
      if (!SectionOf(m_Lines[i].text, section)) continue;
      if (IsSubkeyOf(section, key)) return;
      if (SameName(section, key)) headers.push_back(i);
    }
    for (const std::size_t header : headers) {
      const std::size_t end = SectionEnd(header);
      for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view name;
        if (ValueNameOf(m_Lines[i].text, name)) return;
      }
    }
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
      m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(*it),
                    m_Lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*it)));
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t FindSection(std::string_view key) const {
    for (std::size_t i = 0; i < m_Lines.size(); ++i) {
      std::string_view section;
      if (SectionOf(m_Lines[i].text, section) && SameName(section, key)) return i;
    }
    return kNone;
  }

  // The line after the section's last one: the next header, or the end.
  std::size_t SectionEnd(std::size_t header) const {
    for (std::size_t i = header + 1; i < m_Lines.size(); ++i) {
      std::string_view section;
      if (SectionOf(m_Lines[i].text, section)) return i;
    }
    return m_Lines.size();
  }

  std::size_t AppendSection(const std::string& key) {
    EndLastLine();
    m_Lines.push_back({"[" + key + "]", m_End});
    return m_Lines.size() - 1;
  }

  // A last line without an end gets one before a line goes after it. One
  // that closes with CR gets CR LF whatever the file's style: with LF alone
  // its CR would become part of the line end, and the line another one.
  void EndLastLine() {
    if (m_Lines.empty() || !m_Lines.back().end.empty()) return;
    const std::string& text = m_Lines.back().text;
    m_Lines.back().end = !text.empty() && text.back() == '\r' ? "\r\n" : m_End;
  }

  void Insert(std::size_t at, std::string text) {
    if (at == m_Lines.size()) EndLastLine();
    m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), m_End});
  }

  std::vector<Line> m_Lines;
  std::string m_End = "\n";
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

bool posix::IsValidRegistryChange(const RegistryEdit::Change& change) {
  return IsValidKey(change.key) && IsValidName(change.name) && !HasLineBreakOrNul(change.value);
}

std::string posix::EditedRegistryText(const std::string& content,
                                      const std::vector<RegistryEdit::Change>& changes) {
  RegistryText text(content);
  for (const RegistryEdit::Change& c : changes) {
    switch (c.kind) {
      case RegistryEdit::Change::Kind::kSetValue: text.SetValue(c.key, c.name, c.value); break;
      case RegistryEdit::Change::Kind::kCreateKey: text.CreateKey(c.key); break;
      case RegistryEdit::Change::Kind::kDeleteTree: text.DeleteTree(c.key); break;
      case RegistryEdit::Change::Kind::kDeleteIfEmpty: text.DeleteIfEmpty(c.key); break;
    }
  }
  return text.Text();
}

RegistryEditStatus RegistryEdit::Apply() const {
  // The file is UTF-8; the edit's texts are CP949.
  std::vector<Change> converted;
  converted.reserve(m_Changes.size());
  for (const Change& change : m_Changes) {
    Change c{change.kind, {}, {}, {}};
    if (!Cp949ToUtf8(change.key, c.key) || !Cp949ToUtf8(change.name, c.name) ||
        !Cp949ToUtf8(change.value, c.value) || !posix::IsValidRegistryChange(c)) {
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
  const std::string updated = posix::EditedRegistryText(content, converted);
  if (updated.size() > kMaxRegistryFileBytes) return RegistryEditStatus::kCannotWrite;
  if (updated == content) return RegistryEditStatus::kOk;
  return Replace(path, updated, held.st_mode) ? RegistryEditStatus::kOk : RegistryEditStatus::kCannotWrite;
}

}  // namespace platform

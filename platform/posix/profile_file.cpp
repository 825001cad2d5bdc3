#include "platform/profile_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "posix/descriptor.h"
#include "posix/file_replace.h"
#include "posix/path_conversion.h"
#include "posix/profile_text.h"

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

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
  return !section.empty() && !HasLineBreakOrNul(section) && section.find(']') == std::string_view::npos;
}

bool IsWritableKey(std::string_view key) {
  return !key.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
         key.front() != '[' && key.front() != ';' && key.front() != '#';
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;     // section or key name, trimmed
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
  explicit LineCursor(std::string_view content) : m_Content(content) {}

  bool Next() {
    if (m_Next >= m_Content.size()) return false;
    m_Begin = m_Next;
    const auto lf = m_Content.find('\n', m_Begin);
    m_Next = lf == std::string_view::npos ? m_Content.size() : lf + 1;
    std::size_t text_end = lf == std::string_view::npos ? m_Content.size() : lf;
    if (lf != std::string_view::npos && text_end > m_Begin && m_Content[text_end - 1] == '\r') {
      --text_end;
    }
    m_Text = m_Content.substr(m_Begin, text_end - m_Begin);
    return true;
  }

  std::string_view text() const { return m_Text; }
  std::size_t begin() const { return m_Begin; }
  std::size_t text_end() const { return m_Begin + m_Text.size(); }
  std::size_t next() const { return m_Next; }

 private:
  std::string_view m_Content;
  std::string_view m_Text;
  std::size_t m_Begin = 0;
  std::size_t m_Next = 0;
};

// Where a key stands in a file, or where it would go.
struct KeyPlace {
  bool section_found = false;
  bool key_found = false;
  std::size_t value_begin = 0;  // key found: the value's bytes in the file
  std::size_t value_end = 0;
  std::size_t insert_at = 0;  // section found, key not: where the new line goes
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

// Reads the whole profile from an open descriptor whose status is `st`.
// Anything but a regular file, a file larger than the limit, or a file that
// cannot be read is unusable.
ReadOutcome ReadOpenProfile(int fd, const struct stat& st, std::string& content) {
  content.clear();
  if (!S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxProfileFileBytes) {
    return ReadOutcome::kUnusable;
  }
  // One byte more than fstat said, so that a file grown since is noticed;
  // the buffer grows up to one byte past the limit, never further.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  content.resize(capacity);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, content.data() + total, capacity - total, static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return ReadOutcome::kUnusable;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // Short of what was asked: the end of the file.
    if (total < capacity) break;
    if (capacity > kMaxProfileFileBytes) break;
    capacity = capacity * 2 < kMaxProfileFileBytes + 1 ? capacity * 2 : kMaxProfileFileBytes + 1;
    content.resize(capacity);
  }
  if (total > kMaxProfileFileBytes) {
    content.clear();
    return ReadOutcome::kUnusable;
  }
  content.resize(total);
  return ReadOutcome::kOk;
}

ReadOutcome ReadProfile(const std::string& fs_path, std::string& content) {
  content.clear();
  // O_NONBLOCK: a FIFO put in the file's place must not hang the caller.
  const posix::Descriptor fd(posix::OpenWithoutWaiting(fs_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kUnusable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadOutcome::kUnusable;
  return ReadOpenProfile(fd.get(), st, content);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// O_NONBLOCK: a FIFO put in the file's place must not hang the caller.
constexpr int kProfileOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Every writer of a profile must be able to take its lock, and nobody who
// may not write it (a reader who could hold the lock would hold up every
// writer): read and write for the lock file's owner, who is writing the
// profile, and for each other class (group, others) that may write it.
mode_t WritersOnly(mode_t mode) {
  mode_t writers = S_IRUSR | S_IWUSR;
  if ((mode & S_IWGRP) != 0) writers |= S_IRGRP | S_IWGRP;
  if ((mode & S_IWOTH) != 0) writers |= S_IROTH | S_IWOTH;
  return writers;
}

// Opens the lock file "<profile>.lock", making it when missing (`made` then
// says so); -1 with errno set when it can be neither opened nor made. It is
// never removed (removing it would let two writers lock two different
// files), never followed when it is a link, and needs only to be opened to
// be locked.
int OpenLockFile(const std::string& target, bool& made) {
  const std::string path = target + ".lock";
  made = false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | kProfileOpenFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // 0666 less the umask first, as the profile itself gets when new; then
    // narrowed to the profile's writers.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kProfileOpenFlags, 0666);
    if (fd >= 0) {
      struct stat like {};
      if (::stat(target.c_str(), &like) != 0 && ::fstat(fd, &like) != 0) like.st_mode = S_IWUSR;
      (void)::fchmod(fd, WritersOnly(like.st_mode));
      made = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EAGAIN;
  return -1;
}

// The lock files this process has opened, kept open for its next writes
// (one open and one close fewer each, and no path looked up), a few at a
// time. The cache's own lock is held for a whole write: a flock belongs to
// the open file, so two threads on one kept descriptor would not keep each
// other out. A forked child drops the parent's descriptors (it shares their
// open files, and with them the parent's locks) and starts its own.
class KeptLockFiles {
 public:
  static KeptLockFiles& Get() {
    static KeptLockFiles* const kept = [] {
      auto* made = new KeptLockFiles();  // never destroyed: a write may run while the process ends
      (void)::pthread_atfork([] { ::pthread_mutex_lock(&Get().m_Mutex); },
                             [] { ::pthread_mutex_unlock(&Get().m_Mutex); },
                             [] {
                               KeptLockFiles& child = Get();
                               for (Entry& entry : child.m_Entries) {
                                 if (entry.fd >= 0) ::close(entry.fd);
                                 entry = Entry{};
                               }
                               ::pthread_mutex_unlock(&child.m_Mutex);
                             });
      return made;
    }();
    return *kept;
  }

  void Lock() { ::pthread_mutex_lock(&m_Mutex); }
  void Unlock() { ::pthread_mutex_unlock(&m_Mutex); }

  // The kept descriptor of `target`'s lock file (with `check_name`: only
  // when the lock file's name still leads to it), or -1. Only with Lock
  // held.
  int Find(const std::string& target, bool check_name) const {
    for (const Entry& entry : m_Entries) {
      if (entry.fd < 0 || entry.target != target) continue;
      if (!check_name) return entry.fd;
      // The name looked at again, not the descriptor: a lock file removed
      // or replaced, or its folder moved aside for a new one, is no longer
      // the one the other writers lock.
      struct stat named {};
      if (::stat(entry.lock_path.c_str(), &named) != 0 || named.st_dev != entry.device ||
          named.st_ino != entry.inode) {
        return -1;
      }
      return entry.fd;
    }
    return -1;
  }

  // Keeps `fd` (now the cache's) as `target`'s lock file, closing the one
  // kept longest when all places are taken. Only with Lock held.
  void Keep(const std::string& target, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return;
    }
    Entry* place = &m_Entries[m_Next];
    for (Entry& entry : m_Entries) {
      if (entry.fd < 0) {
        place = &entry;
        break;
      }
    }
    if (place == &m_Entries[m_Next]) m_Next = (m_Next + 1) % m_Entries.size();
    if (place->fd >= 0) ::close(place->fd);
    place->target = target;
    place->lock_path = target + ".lock";
    place->fd = fd;
    place->device = st.st_dev;
    place->inode = st.st_ino;
  }

  // Forgets and closes `target`'s kept descriptor. Only with Lock held.
  void Drop(const std::string& target) {
    for (Entry& entry : m_Entries) {
      if (entry.fd >= 0 && entry.target == target) {
        ::close(entry.fd);
        entry = Entry{};
      }
    }
  }

 private:
  struct Entry {
    std::string target;
    std::string lock_path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  KeptLockFiles() = default;

  pthread_mutex_t m_Mutex = PTHREAD_MUTEX_INITIALIZER;
  std::array<Entry, 8> m_Entries{};
  std::size_t m_Next = 0;
};

// Holds the kept lock files' own lock for one write.
class KeptLockFilesGuard {
 public:
  KeptLockFilesGuard() { KeptLockFiles::Get().Lock(); }
  ~KeptLockFilesGuard() { KeptLockFiles::Get().Unlock(); }
  KeptLockFilesGuard(const KeptLockFilesGuard&) = delete;
  KeptLockFilesGuard& operator=(const KeptLockFilesGuard&) = delete;
};

// Whether a lock file has appeared that this writer can open.
bool LockFileOpens(const std::string& target) {
  const posix::Descriptor fd(::open((target + ".lock").c_str(), O_WRONLY | O_NOFOLLOW | kProfileOpenFlags));
  return fd.get() >= 0;
}

// The profile opened to read, under the writers' lock, held until
// destruction.
//
// The lock is an exclusive flock on the lock file beside the profile, which
// keeps its identity while the profile is replaced, so waiting writers take
// their turns. Where there is no lock file and the folder takes no new one,
// the profile itself is locked instead (its writers then rewrite it in
// place, so it keeps its identity too); a writer that finds the profile
// replaced while it waited holds a lock on a file nobody reads any more, so
// it lets go and locks the new one. The first holder of a new lock file
// also locks the profile itself, to wait for a writer that found no lock
// file a moment before; such writers look for the lock file again once they
// hold the profile, and go over to it. A missing profile that is locked
// itself is created empty first, so that there is something to lock (a
// reader finds no keys in it, as in no file at all).
//
// The profile is only opened to read: opened to write, it would tell a
// watcher that it was written.
class LockedProfile {
 public:
  explicit LockedProfile(const std::string& target) : m_Target(target) {
    if (LockKeptFile()) {
      OpenProfile(target);
      return;
    }
    // More rounds than writers that could replace the file between two of
    // them; beyond that the write fails rather than spin.
    for (int round = 0; round < 1000; ++round) {
      bool made = false;
      m_Lock.reset(OpenLockFile(target, made));
      if (m_Lock.get() >= 0) {
        if (!posix::LockExclusive(m_Lock.get())) return;
        if (!made) {
          OpenProfile(target);
          return;
        }
        for (int again = 0; again < 1000; ++again) {
          if (LockProfileItself(target) != Held::kReplaced) return;
        }
        break;
      }
      if (!posix::FolderRefusal(errno)) return;
      const Held held = LockProfileItself(target);
      if (held == Held::kFailed) return;
      if (held == Held::kYes && !LockFileOpens(target)) return;
      m_Profile.reset();
      m_Exists = m_ProfileLocked = false;
    }
    m_Profile.reset();
    m_Exists = m_ProfileLocked = false;
    m_Result = ProfileWriteResult::kCannotWrite;
  }

  // The lock file's descriptor is kept for the next write (unlocked), the
  // profile's closed.
  ~LockedProfile() {
    m_Profile.reset();  // before the lock goes, as when both were closed
    if (m_KeptLock >= 0) {
      (void)::flock(m_KeptLock, LOCK_UN);
    } else if (m_Lock.get() >= 0) {
      (void)::flock(m_Lock.get(), LOCK_UN);
      KeptLockFiles::Get().Keep(m_Target, m_Lock.release());
    }
  }
  LockedProfile(const LockedProfile&) = delete;
  LockedProfile& operator=(const LockedProfile&) = delete;

  // kWritten when the lock is held and the profile can be read; otherwise
  // why not.
  ProfileWriteResult result() const { return m_Result; }
  bool exists() const { return m_Exists; }
  const struct stat& status() const { return m_Status; }

  // The profile's text (empty where there is none), then the profile
  // closed unless its own flock is part of the lock: held open, it would
  // keep the agent from writing it where it is (see KeptFiles in
  // file_replace.cpp).
  ReadOutcome ReadText(std::string& content) {
    content.clear();
    ReadOutcome read = ReadOutcome::kOk;
    if (m_ReadAlready) {
      content.swap(m_Content);
    } else if (m_Exists) {
      read = ReadOpenProfile(m_Profile.get(), m_Status, content);
    }
    if (!m_ProfileLocked) m_Profile.reset();
    return read;
  }

 private:
  enum class Held { kYes, kReplaced, kFailed };

  // Locks the lock file kept from an earlier write; false when there is
  // none, or it is no longer the one named "<profile>.lock" (a writer that
  // locked it would keep nobody out), and then it is dropped. Looked at
  // once the lock is held, so the name cannot move on in between.
  bool LockKeptFile() {
    KeptLockFiles& kept = KeptLockFiles::Get();
    const int fd = kept.Find(m_Target, /*check_name=*/false);
    if (fd < 0) return false;
    if (posix::LockExclusive(fd) && kept.Find(m_Target, /*check_name=*/true) == fd) {
      m_KeptLock = fd;
      return true;
    }
    (void)::flock(fd, LOCK_UN);
    kept.Drop(m_Target);
    return false;
  }

  void OpenProfile(const std::string& target) {
    // The file this process put there last is read through the descriptor
    // it keeps (see ReplaceWithKeptFile), with no open.
    struct stat named {};
    if (posix::ReadKeptFile(
            target, named,
            [](int fd, const struct stat& st, void* content) {
              return ReadOpenProfile(fd, st, *static_cast<std::string*>(content)) == ReadOutcome::kOk;
            },
            &m_Content)) {
      m_Status = named;
      m_Exists = true;
      m_ReadAlready = true;
      m_Result = ProfileWriteResult::kWritten;
      return;
    }
    m_Profile.reset(::open(target.c_str(), O_RDONLY | kProfileOpenFlags));
    if (m_Profile.get() < 0) {
      m_Result = errno == ENOENT ? ProfileWriteResult::kWritten : ProfileWriteResult::kUnusable;
      return;
    }
    if (::fstat(m_Profile.get(), &m_Status) != 0 || !S_ISREG(m_Status.st_mode)) {
      m_Profile.reset();  // a FIFO, a device, a folder: never written
      m_Result = ProfileWriteResult::kUnusable;
      return;
    }
    m_Exists = true;
    m_Result = ProfileWriteResult::kWritten;
  }

  // One try at locking the profile itself; result_ says why it failed.
  Held LockProfileItself(const std::string& target) {
    m_Profile.reset(::open(target.c_str(), O_RDONLY | O_CREAT | kProfileOpenFlags, 0666));
    if (m_Profile.get() < 0) {
      m_Result = errno == EISDIR ? ProfileWriteResult::kUnusable : ProfileWriteResult::kCannotWrite;
      return Held::kFailed;
    }
    if (::fstat(m_Profile.get(), &m_Status) != 0 || !S_ISREG(m_Status.st_mode)) {
      m_Profile.reset();  // a FIFO, a device: never locked, never written
      m_Result = ProfileWriteResult::kUnusable;
      return Held::kFailed;
    }
    // Status again under the lock: the size may have changed meanwhile.
    struct stat named {};
    if (!posix::LockExclusive(m_Profile.get()) || ::fstat(m_Profile.get(), &m_Status) != 0) {
      m_Profile.reset();
      m_Result = ProfileWriteResult::kCannotWrite;
      return Held::kFailed;
    }
    if (::stat(target.c_str(), &named) != 0 || !SameFile(named, m_Status)) return Held::kReplaced;
    m_Exists = true;
    m_ProfileLocked = true;
    m_Result = ProfileWriteResult::kWritten;
    return Held::kYes;
  }

  const std::string& m_Target;
  int m_KeptLock = -1;  // the kept lock file's descriptor, when it is the one locked
  posix::Descriptor m_Lock;
  posix::Descriptor m_Profile;
  bool m_Exists = false;       // the profile was opened or read (and m_Status is its)
  bool m_ReadAlready = false;  // m_Content holds it
  std::string m_Content;
  bool m_ProfileLocked = false;  // its own flock is held
  struct stat m_Status {};
  ProfileWriteResult m_Result = ProfileWriteResult::kCannotWrite;
};

// The fallback where the folder takes no new file: the locked profile
// rewritten in place, if we may write it.
ProfileWriteResult RewriteLocked(const std::string& target, const LockedProfile& locked,
                                 const std::string& updated, Durability durability) {
  if (!locked.exists())
    return ProfileWriteResult::kCannotWrite;  // a folder that takes no new file cannot get it
  const posix::Descriptor fd(::open(target.c_str(), O_WRONLY | kProfileOpenFlags));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !SameFile(st, locked.status())) {
    return ProfileWriteResult::kCannotWrite;
  }
  return posix::RewriteInPlace(fd.get(), updated.data(), updated.size(), durability)
             ? ProfileWriteResult::kWritten
             : ProfileWriteResult::kWriteFailed;
}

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
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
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

ProfileWriteResult WriteProfileValue(std::string_view path, std::string_view section, std::string_view key,
                                     std::string_view value, Durability durability) {
  const ProfileKeyValue pair{key, value};
  return WriteProfileValues(path, section, &pair, 1, durability);
}

ProfileWriteResult WriteProfileValues(std::string_view path, std::string_view section,
                                      const ProfileKeyValue* pairs, std::size_t count,
                                      Durability durability) {
  section = Trim(section);
  if (!IsWritableSection(section)) return ProfileWriteResult::kRefused;
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsWritableKey(Trim(pairs[i].key)) || HasLineBreakOrNul(pairs[i].value)) {
      return ProfileWriteResult::kRefused;
    }
  }
  std::string target;
  switch (posix::FollowFileLinks(posix::FileSystemPath(path), target)) {
    case posix::LinkOutcome::kFollowed: break;
    case posix::LinkOutcome::kTooDeep: return ProfileWriteResult::kCannotWrite;
    case posix::LinkOutcome::kUntrustedLink: return ProfileWriteResult::kLinkRefused;
  }
  const KeptLockFilesGuard one_writer_at_a_time;
  LockedProfile locked(target);
  if (locked.result() != ProfileWriteResult::kWritten) return locked.result();
  std::string content;
  if (locked.ReadText(content) != ReadOutcome::kOk) return ProfileWriteResult::kUnusable;
  std::string updated = content;
  for (std::size_t i = 0; i < count; ++i) {
    updated = Updated(updated, section, Trim(pairs[i].key), pairs[i].value);
    if (updated.size() > kMaxProfileFileBytes) return ProfileWriteResult::kRefused;
  }
  // The keys hold the values already: the file would get the bytes it has.
  // Left as it is, it costs no new file (the terminal and the POS side wait
  // for these writes, and the agent writes "AppStatus" = "0" before every
  // message of a network exchange).
  // A synced write still makes sure of the disk.
  if (durability == Durability::kVisible && locked.exists() && updated == content) {
    return ProfileWriteResult::kWritten;
  }
  // The lock is held until the new file is in place.
  switch (posix::ReplaceThroughTemporary(target, updated.data(), updated.size(), durability,
                                         locked.exists() ? &locked.status() : nullptr)) {
    case posix::TemporaryOutcome::kReplaced: return ProfileWriteResult::kWritten;
    case posix::TemporaryOutcome::kWriteFailed: return ProfileWriteResult::kWriteFailed;
    case posix::TemporaryOutcome::kCannotCreate: return ProfileWriteResult::kCannotWrite;
    case posix::TemporaryOutcome::kFolderRefuses: break;
  }
  return RewriteLocked(target, locked, updated, durability);
}

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
  return WriteProfileValue(path, section, key, value, Durability::kVisible) == ProfileWriteResult::kWritten;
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
  return posix::FindProfileValueIn(content, section, key, value);
}

ProfileLookup posix::FindProfileValueIn(std::string_view content, std::string_view section,
                                        std::string_view key, std::string& value) {
  value.clear();
  section = Trim(section);
  key = Trim(key);
  if (section.empty()) return ProfileLookup::kNoSection;
  const KeyPlace place = FindKey(content, section, key);
  if (!place.section_found) return ProfileLookup::kNoSection;
  if (key.empty() || !place.key_found) return ProfileLookup::kNoKey;
  const std::string_view raw = content.substr(place.value_begin, place.value_end - place.value_begin);
  value = Unquoted(Trim(UpToNul(raw)));
  return ProfileLookup::kFound;
}

posix::ProfileLine posix::ParseProfileLine(std::string_view line) {
  const ParsedLine parsed = ParseLine(line);
  ProfileLine out;
  out.name = parsed.name;
  out.value_at = parsed.value_at;
  switch (parsed.kind) {
    case LineKind::kBlank: out.kind = ProfileLine::Kind::kBlank; break;
    case LineKind::kComment: out.kind = ProfileLine::Kind::kComment; break;
    case LineKind::kSection: out.kind = ProfileLine::Kind::kSection; break;
    case LineKind::kKey: out.kind = ProfileLine::Kind::kKey; break;
    case LineKind::kOther: out.kind = ProfileLine::Kind::kOther; break;
  }
  return out;
}

bool posix::SameProfileName(std::string_view a, std::string_view b) { return SameName(a, b); }

std::optional<std::string> posix::ProfileTextWith(std::string_view content, std::string_view section,
                                                  std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (!IsWritableSection(section) || !IsWritableKey(key) || HasLineBreakOrNul(value)) return std::nullopt;
  std::string updated = Updated(content, section, key, value);
  if (updated.size() > kMaxProfileFileBytes) return std::nullopt;
  return updated;
}

std::size_t GetProfileString(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view fallback, char* out, std::size_t size) {
  if (size == 0 || out == nullptr) return 0;
  std::string value;
  if (FindProfileValue(path, section, key, value) != ProfileLookup::kFound) {
    return CopyOut(TrimEnd(UpToNul(fallback)), out, size);
  }
  return CopyOut(value, out, size);
}

}  // namespace platform

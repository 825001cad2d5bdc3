#include "posix/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::posix {
namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinkHops = 40;

bool WriteAllAt(int fd, const unsigned char* p, std::size_t count) {
  off_t at = 0;
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, p, count, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::string_view kTemporaryMark = ".tmp.";

// A name beside `target` that nobody else uses: the process and a counter.
// RemoveStaleTemporariesIn knows this shape.
// The process id, asked of the kernel once rather than at every write; a
// forked child asks again, so its names stay its own.
std::atomic<pid_t> g_OwnPid{0};

pid_t OwnPid() {
  static const bool registered = [] {
    (void)::pthread_atfork(nullptr, nullptr, [] { g_OwnPid.store(0); });
    return true;
  }();
  (void)registered;
  pid_t pid = g_OwnPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = ::getpid();
    g_OwnPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + std::string(kTemporaryMark) + std::to_string(OwnPid()) + "." +
         std::to_string(counter.fetch_add(1));
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id when `name` is "<file>.tmp.<pid>.<n>" (with
// `of_file` as <file> when it is not empty), else 0.
pid_t TemporaryWriter(std::string_view name, std::string_view of_file) {
  const auto last_dot = name.rfind('.');
  if (last_dot == std::string_view::npos || !AllDigits(name.substr(last_dot + 1))) return 0;
  const std::string_view before = name.substr(0, last_dot);
  const auto mark = before.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  if (!of_file.empty() && before.substr(0, mark) != of_file) return 0;
  const std::string_view pid_text = before.substr(mark + kTemporaryMark.size());
  if (!AllDigits(pid_text)) return 0;
  unsigned long long pid = 0;
  for (const char c : pid_text) pid = pid * 10 + static_cast<unsigned>(c - '0');
  // Beyond any process id the kernel hands out (2^22).
  if (pid == 0 || pid > (1ULL << 22)) return 0;
  return static_cast<pid_t>(pid);
}

// A process that signal 0 reaches, or one that exists but is another
// user's, still runs.
bool ProcessRuns(pid_t pid) { return pid == OwnPid() || ::kill(pid, 0) == 0 || errno != ESRCH; }

// The process's umask, read once from /proc (reading it with umask() would
// change it for a moment under the other threads' feet); nullopt where it
// cannot be read, and then every new file gets its fchmod. A program that
// changes its umask later can only get new files narrower than wanted this
// way, never wider: the bits a file is created with are those wanted, less
// the umask.
std::optional<mode_t> KnownUmask() {
  static const std::optional<mode_t> known = []() -> std::optional<mode_t> {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return std::nullopt;
    std::optional<mode_t> mask;
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(status);
    return mask;
  }();
  return known;
}

// Whether a file created with the bits `created` ends with `wanted`.
bool CreatedWith(mode_t created, mode_t wanted) {
  const std::optional<mode_t> mask = KnownUmask();
  return mask.has_value() && (created & ~*mask) == wanted;
}

// The kPrivate bits of a file about to be made in `folder`: a new file in a
// folder with the setgid bit has the folder's group from its creation, so
// the folder alone decides (see PrivateMode).
mode_t NewPrivateMode(const std::string& folder) {
  struct stat dir {};
  const bool shared =
      ::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISGID) != 0 && (dir.st_mode & S_IWGRP) != 0;
  return shared ? (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) : (S_IRUSR | S_IWUSR);
}

// Read before the table is made: a process that never asks for reuse (a
// POS program, a library loaded and unloaded in one) never makes it.
std::atomic<bool> g_ReuseAsked{false};

// The files a replacement displaces, kept for the next replacement of the
// same file where the process asked for it (see SetDisplacedFileReuse): one
// name beside each file, "<file>.tmp.<pid>.<n>" like any temporary (so a
// crash leaves nothing that RemoveStaleTemporariesIn does not remove), under
// which the displaced file waits to be written again. Writing into a file
// that exists costs a third of making and removing one on ext4.
//
// A reader may still hold a file open. Each is written only under a write
// lease, which the kernel grants only while no other open file anywhere
// refers to it, and which holds back anyone who opens it meanwhile until
// the lease is let go, after the whole new text is in it. Where nobody
// holds the file at the name, it is written where it is (see
// RewriteCurrent): no name changes, a sixth of a swap's cost on ext4.
// Otherwise the displaced file is written and swapped in; one somebody
// still reads is removed instead (that reader keeps its copy) and a new one
// made, as without reuse.
class KeptFiles {
 public:
  struct Entry {
    std::string target;     // the replaced file, links followed
    std::string temporary;  // the name its displaced file waits under
    int current = -1;       // the file put at `target` last, while it is ours
    dev_t current_device = 0;
    ino_t current_inode = 0;
    int spare = -1;  // the displaced file, under `temporary`
    dev_t spare_device = 0;
    ino_t spare_inode = 0;

    // Whether `st` is the file this entry put at the name last.
    bool IsCurrent(const struct stat& st) const {
      return current >= 0 && st.st_dev == current_device && st.st_ino == current_inode;
    }
  };

  static KeptFiles& Get() {
    static KeptFiles* const kept = [] {
      auto* made = new KeptFiles();  // never destroyed: a write may run while the process ends
      (void)::pthread_atfork([] { Get().m_Mutex.lock(); }, [] { Get().m_Mutex.unlock(); },
                             [] {
                               // The child shares the parent's open files: it
                               // forgets them, and removes nothing of the parent's.
                               KeptFiles& child = Get();
                               for (Entry& entry : child.m_Entries) {
                                 if (entry.current >= 0) ::close(entry.current);
                                 if (entry.spare >= 0) ::close(entry.spare);
                                 entry = Entry{};
                               }
                               child.m_On = false;
                               child.m_Mutex.unlock();
                             });
      return made;
    }();
    return *kept;
  }

  std::mutex& mutex() { return m_Mutex; }
  bool on() const { return m_On; }

  // Only with the mutex held.
  void Switch(bool on) {
    if (on && !m_On) {
      // A reader that opens a kept file while it is leased makes the kernel
      // signal the lease's holder with SIGIO, which ends a process by
      // default; the lease is let go within the write anyway, so the signal
      // has nothing to ask.
      struct sigaction current {};
      if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        (void)::sigaction(SIGIO, &ignore, nullptr);
      }
    }
    if (!on) {
      for (Entry& entry : m_Entries) Forget(entry);
    }
    m_On = on;
  }

  // The entry of `target`, or nullptr. Only with the mutex held.
  const Entry* Find(const std::string& target) const {
    for (const Entry& entry : m_Entries) {
      if (entry.target == target) return &entry;
    }
    return nullptr;
  }

  // The entry of `target`, a free one made its own, or the one used longest
  // ago given up for it. Only with the mutex held.
  Entry& For(const std::string& target) {
    if (const Entry* found = Find(target)) return const_cast<Entry&>(*found);
    Entry* place = nullptr;
    for (Entry& entry : m_Entries) {
      if (entry.target.empty()) {
        place = &entry;
        break;
      }
    }
    if (place == nullptr) {
      place = &m_Entries[m_Next];
      m_Next = (m_Next + 1) % m_Entries.size();
      Forget(*place);
    }
    place->target = target;
    place->temporary = TemporaryName(target);
    return *place;
  }

  // Removes the displaced file kept under the entry's name and closes what
  // the entry holds.
  static void DropSpare(Entry& entry) {
    if (entry.spare < 0) return;
    struct stat named {};
    // Only the file kept there: anything else under the name is not ours.
    if (::lstat(entry.temporary.c_str(), &named) == 0 && named.st_dev == entry.spare_device &&
        named.st_ino == entry.spare_inode) {
      ::unlink(entry.temporary.c_str());
    }
    ::close(entry.spare);
    entry.spare = -1;
  }

  static void Forget(Entry& entry) {
    DropSpare(entry);
    if (entry.current >= 0) ::close(entry.current);
    entry = Entry{};
  }

 private:
  KeptFiles() = default;

  std::mutex m_Mutex;
  bool m_On = false;
  std::array<Entry, 8> m_Entries{};
  std::size_t m_Next = 0;
};

// Writes the bytes into the entry's displaced file, under a write lease, and
// gives it the bits `wanted`; false, with the file left to be dropped, when
// it may not be reused (someone has it open, it is no longer the one under
// the entry's name, the file system grants no leases) or a write fails.
bool RewriteSpare(const KeptFiles::Entry& entry, mode_t wanted, const void* bytes, std::size_t count) {
  struct stat named {};
  if (::lstat(entry.temporary.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
      named.st_dev != entry.spare_device || named.st_ino != entry.spare_inode || named.st_nlink != 1) {
    return false;
  }
  if (::fcntl(entry.spare, F_SETLEASE, F_WRLCK) != 0) return false;
  const bool ok = ((named.st_mode & 07777) == wanted || ::fchmod(entry.spare, wanted) == 0) &&
                  RewriteInPlace(entry.spare, bytes, count, Durability::kVisible);
  // Let go before the swap: once the file has the real name, a reader that
  // opens it must not wait (or, opening without waiting, fail).
  const bool released = ::fcntl(entry.spare, F_SETLEASE, F_UNLCK) == 0;
  return ok && released;
}

// One page from offset 0: a pwrite of it is done whole or not at all, even
// when the process is killed in the middle.
constexpr std::size_t kOnePage = 4096;

// Writes the bytes over the file the entry put at the name last, where it
// stands, under a write lease: granted only while no other open file refers
// to it, and holding back anyone who opens it meanwhile until the new text is
// all there. Only where that cannot leave a mixed file behind: the same bits,
// one name, no shorter than it is (nothing to cut), within one page. False,
// with nothing written, where it may not be done.
bool RewriteCurrent(const KeptFiles::Entry& entry, const struct stat& replaced, mode_t wanted,
                    const void* bytes, std::size_t count) {
  if (!entry.IsCurrent(replaced) || replaced.st_nlink != 1 || (replaced.st_mode & 07777) != wanted ||
      count > kOnePage || count < static_cast<std::size_t>(replaced.st_size)) {
    return false;
  }
  if (::fcntl(entry.current, F_SETLEASE, F_WRLCK) != 0) return false;
  const bool written = WriteAllAt(entry.current, static_cast<const unsigned char*>(bytes), count);
  const bool released = ::fcntl(entry.current, F_SETLEASE, F_UNLCK) == 0;
  return written && released;
}

// The replacement with the kept files (see KeptFiles); nullopt where it
// cannot be done that way, for the caller's own replacement to go on with
// nothing changed.
std::optional<TemporaryOutcome> ReplaceWithKeptFile(const std::string& target, const void* bytes,
                                                    std::size_t count, const struct stat& replaced,
                                                    mode_t wanted, mode_t created) {
  if (!g_ReuseAsked.load(std::memory_order_relaxed)) return std::nullopt;
  KeptFiles& kept = KeptFiles::Get();
  const std::lock_guard<std::mutex> hold(kept.mutex());
  if (!kept.on()) return std::nullopt;
  KeptFiles::Entry& entry = kept.For(target);
  if (RewriteCurrent(entry, replaced, wanted, bytes, count)) return TemporaryOutcome::kReplaced;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  if (entry.spare >= 0) {
    if (RewriteSpare(entry, wanted, bytes, count)) {
      fd = entry.spare;
      device = entry.spare_device;
      inode = entry.spare_inode;
      entry.spare = -1;
    } else {
      KeptFiles::DropSpare(entry);
    }
  }
  if (fd < 0) {
    // Read and write: the writer reads the file at the name through it (see
    // ReadKeptFile); a descriptor open for writing too counts as no reader
    // for a lease.
    fd = ::open(entry.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created);
    if (fd < 0) return std::nullopt;  // the name taken by something else: the ordinary way
    struct stat made {};
    bool ok = ::fstat(fd, &made) == 0;
    // A failure keeps the narrower bits the file was created with.
    if (ok && (made.st_mode & 07777) != wanted) (void)::fchmod(fd, wanted);
    ok = ok && WriteAllAt(fd, static_cast<const unsigned char*>(bytes), count);
    if (!ok) {
      ::unlink(entry.temporary.c_str());
      ::close(fd);
      return TemporaryOutcome::kWriteFailed;
    }
    device = made.st_dev;
    inode = made.st_ino;
  }
  if (::renameat2(AT_FDCWD, entry.temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    // Nothing was swapped; the ordinary way renames a new file over it.
    ::unlink(entry.temporary.c_str());
    ::close(fd);
    return std::nullopt;
  }
  // The displaced file is kept when it is the one put there last, and so
  // ours; another writer's is removed, as without reuse.
  if (entry.IsCurrent(replaced)) {
    entry.spare = entry.current;
    entry.spare_device = entry.current_device;
    entry.spare_inode = entry.current_inode;
  } else {
    ::unlink(entry.temporary.c_str());
    if (entry.current >= 0) ::close(entry.current);
  }
  entry.current = fd;
  entry.current_device = device;
  entry.current_inode = inode;
  return TemporaryOutcome::kReplaced;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t PrivateMode(int fd, const std::string& folder) {
  struct stat dir {};
  struct stat file {};
  const bool shared = ::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISGID) != 0 &&
                      (dir.st_mode & S_IWGRP) != 0 && ::fstat(fd, &file) == 0 && file.st_gid == dir.st_gid;
  return shared ? (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) : (S_IRUSR | S_IWUSR);
}

bool MakePrivate(int fd, const std::string& folder) { return ::fchmod(fd, PrivateMode(fd, folder)) == 0; }

std::size_t RemoveStaleTemporariesIn(const std::string& folder, const std::string& of_file) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    const pid_t writer = TemporaryWriter(name, of_file);
    if (writer == 0 || ProcessRuns(writer)) continue;
    // Only a regular file is a leftover temporary; a link of that name is
    // not followed, a folder not touched.
    struct stat st {};
    if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

bool TrustedLinkOwner(uid_t link_owner, uid_t writer) { return link_owner == 0 || link_owner == writer; }

LinkOutcome FollowFileLinks(const std::string& path, std::string& target, struct stat* found) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    // Not there, or not to be looked at: the path is used as it is, and the
    // write itself then finds out.
    const bool looked = ::lstat(current.c_str(), &st) == 0;
    if (!looked || !S_ISLNK(st.st_mode)) {
      if (found != nullptr) {
        *found = st;
        if (!looked) found->st_mode = 0;
      }
      target = current;
      return LinkOutcome::kFollowed;
    }
    // Asked only when there is a link: most writes meet none.
    if (!TrustedLinkOwner(st.st_uid, ::geteuid())) return LinkOutcome::kUntrustedLink;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return LinkOutcome::kTooDeep;
    const std::string named(link, static_cast<std::size_t>(n));
    if (named.front() == '/') {
      current = named;
    } else {
      std::string joined = FolderOf(current);
      joined += '/';
      joined += named;
      current = std::move(joined);
    }
  }
  return LinkOutcome::kTooDeep;
}

bool FolderRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

TemporaryOutcome ReplaceThroughTemporary(const std::string& target, const void* bytes, std::size_t count,
                                         Durability durability, const struct stat* replaced,
                                         FileAccess access) {
  const bool private_file = access == FileAccess::kPrivate;
  // The bits the new file must end with: a private file's, or those of the
  // file it replaces (whoever could read or write the old file can do so
  // with the new one), or none in particular (what a new file gets).
  mode_t wanted = 0;
  bool any_mode = false;
  if (private_file) {
    // Only widened to the folder's group, never further.
    wanted = NewPrivateMode(FolderOf(target));
  } else if (replaced != nullptr) {
    wanted = replaced->st_mode & 07777;
  } else {
    wanted = 0666;
    any_mode = true;
  }
  // Created with the wanted bits: a private file is nobody else's from its
  // first moment, and where the umask takes none of them away (the usual
  // case) no fchmod is needed after.
  const mode_t created = private_file ? (wanted & 0600) : (wanted & 0777);
  if (durability == Durability::kVisible && replaced != nullptr) {
    if (const std::optional<TemporaryOutcome> done =
            ReplaceWithKeptFile(target, bytes, count, *replaced, wanted, created)) {
      return *done;
    }
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0)
    return FolderRefusal(errno) ? TemporaryOutcome::kFolderRefuses : TemporaryOutcome::kCannotCreate;
  // A failure keeps the narrower bits the file was created with.
  if (!any_mode && !CreatedWith(created, wanted)) (void)::fchmod(fd, wanted);
  bool ok = WriteAllAt(fd, static_cast<const unsigned char*>(bytes), count);
  if (durability == Durability::kSynced) ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return TemporaryOutcome::kWriteFailed;
  }
  // The new file takes the old one's name. Here the displaced file is
  // removed rather than kept: a reader that opened it just before the swap
  // may read it after, and only a write lease tells that nobody does. The
  // lease signals its holder, which has no place in a library inside a POS
  // program; the agent, which owns its signals, keeps displaced files (see
  // KeptFiles).
  //
  // Where the file system can swap two names at once, the names are
  // swapped and the old file, now under the temporary's name, removed: a
  // reader sees the old file or the new one exactly as with a rename, but
  // ext4 does not start writing the new file out on the spot, as it does
  // for a rename over a file (there that took 0.1 ms of a 0.15 ms status
  // write). A synced file has been written out already, so its rename
  // costs no more.
  if (durability == Durability::kVisible && replaced != nullptr &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temporary.c_str());
    return TemporaryOutcome::kReplaced;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    // A sticky folder refuses to replace another user's file, though the
    // file itself may be ours to write.
    const int error = errno;
    ::unlink(temporary.c_str());
    return FolderRefusal(error) ? TemporaryOutcome::kFolderRefuses : TemporaryOutcome::kWriteFailed;
  }
  if (durability == Durability::kSynced) {
    // The rename itself on disk; a failure here loses nothing already
    // visible, so it is not reported.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
  }
  return TemporaryOutcome::kReplaced;
}

bool RewriteInPlace(int fd, const void* bytes, std::size_t count, Durability durability) {
  if (!WriteAllAt(fd, static_cast<const unsigned char*>(bytes), count)) return false;
  int cut = 0;
  while ((cut = ::ftruncate(fd, static_cast<off_t>(count))) != 0 && errno == EINTR) {
  }
  if (cut != 0) return false;
  return durability != Durability::kSynced || ::fdatasync(fd) == 0;
}

bool ReadKeptFile(const std::string& target, struct stat& named,
                  bool (*read)(int fd, const struct stat& named, void* context), void* context) {
  if (!g_ReuseAsked.load(std::memory_order_relaxed)) return false;
  KeptFiles& kept = KeptFiles::Get();
  const std::lock_guard<std::mutex> hold(kept.mutex());
  if (!kept.on()) return false;
  const KeptFiles::Entry* entry = kept.Find(target);
  if (entry == nullptr || entry->current < 0 || ::stat(target.c_str(), &named) != 0 ||
      !S_ISREG(named.st_mode) || !entry->IsCurrent(named)) {
    return false;
  }
  return read(entry->current, named, context);
}

void SetDisplacedFileReuse(bool on) {
  if (!on && !g_ReuseAsked.load()) return;
  g_ReuseAsked.store(true);
  KeptFiles& kept = KeptFiles::Get();
  const std::lock_guard<std::mutex> hold(kept.mutex());
  kept.Switch(on);
}

int OpenWithoutWaiting(const char* path, int flags, mode_t mode) {
  // The lease is let go within a write; a few tries are more than enough,
  // and a lease of somebody else's that is never let go cannot hold the
  // reader for good.
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path, flags | O_NONBLOCK, mode);
    if (fd >= 0 || errno != EWOULDBLOCK || attempt == 100) return fd;
    (void)::sched_yield();
  }
}

bool LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace platform::posix

// The turn on Linux: an flock on "<name>.turn" decides who holds it; a page
// of tickets beside it keeps the order and carries the wake-ups.
#include "platform/turn_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/flag_wait.h"
#include "posix/runtime_folder.h"

namespace platform {
namespace {

// The tickets' page: the number being served (the futex word, first), the
// next number to draw, and a ring of numbers whose holders gave up waiting,
// so that the turn passes over them at once.
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kServingOffset = 0;
constexpr std::size_t kNextOffset = 4;
constexpr std::size_t kAbandonedOffset = 64;
constexpr std::uint32_t kAbandonedSlots = 64;

// A holder that is none of ours (flock(1)) or one that died wakes nobody:
// waiters look again this often.
constexpr int kLookMs = 10;
// A ticket whose holder does not come forward for this long (killed while
// it waited) is passed over by the next in line, if the lock is free.
constexpr long long kStuckMs = 50;

std::uint32_t* Word(unsigned char* page, std::size_t offset) {
  return reinterpret_cast<std::uint32_t*>(page + offset);
}
std::uint32_t Load(unsigned char* page, std::size_t offset) {
  return __atomic_load_n(Word(page, offset), __ATOMIC_SEQ_CST);
}
// Serial-number order: tickets wrap around.
bool AtOrAfter(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) >= 0; }

long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool IsUsableName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c > 0x20 && c < 0x7F && c != '/' && c != '\\'; });
}

// `next`, or the first ticket after it whose holder has not given up.
std::uint32_t FirstWaiting(unsigned char* page, std::uint32_t next) {
  for (std::uint32_t skipped = 0; skipped < kAbandonedSlots; ++skipped) {
    if (Load(page, kAbandonedOffset + 4 * (next % kAbandonedSlots)) != next) break;
    ++next;
  }
  return next;
}

// Moves the number served from `from` on to the next waiting ticket, when it
// still reads `from`; wakes the waiters.
void Serve(unsigned char* page, std::uint32_t from, std::uint32_t next) {
  next = FirstWaiting(page, next);
  std::uint32_t expected = from;
  __atomic_compare_exchange_n(Word(page, kServingOffset), &expected, next, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  WakeSharedWord(page + kServingOffset);
}

// A waiter that leaves without the turn says so, and passes the turn on
// when it was already its own.
void Abandon(unsigned char* page, std::uint32_t ticket) {
  __atomic_store_n(Word(page, kAbandonedOffset + 4 * (ticket % kAbandonedSlots)), ticket, __ATOMIC_SEQ_CST);
  if (Load(page, kServingOffset) == ticket) Serve(page, ticket, ticket + 1);
}

}  // namespace

TurnLock::~TurnLock() { Close(); }

void TurnLock::Close() {
  Give();
  if (m_Handle >= 0) ::close(static_cast<int>(m_Handle));
  if (m_Page != nullptr) ::munmap(m_Page, kPageBytes);
  m_Handle = -1;
  m_Page = nullptr;
  m_Path.clear();
}

TurnStatus TurnLock::Take(std::string_view name, int timeout_ms) {
  if (m_Held) return TurnStatus::kTaken;
  if (!IsUsableName(name)) {
    m_LastError = EINVAL;
    return TurnStatus::kFailed;
  }
  const posix::RuntimeFolder folder = posix::OpenRuntimeFolder(false);
  switch (folder.status) {
    case posix::RuntimeFolderStatus::kOk: break;
    case posix::RuntimeFolderStatus::kMissing: return TurnStatus::kNoFolder;
    case posix::RuntimeFolderStatus::kNotADirectory:
    case posix::RuntimeFolderStatus::kWrongOwner:
    case posix::RuntimeFolderStatus::kOpenToOthers: return TurnStatus::kUnsafeFolder;
    case posix::RuntimeFolderStatus::kCannotCreate:
    case posix::RuntimeFolderStatus::kInaccessible: m_LastError = folder.error; return TurnStatus::kFailed;
  }
  const std::string path = folder.path + "/" + std::string(name) + ".turn";
  // A child of fork shares its parent's open file, and so its flock: it
  // opens its own.
  if (m_Handle < 0 || path != m_Path || m_Owner != static_cast<long>(::getpid())) {
    if (m_Owner != static_cast<long>(::getpid())) m_Held = false;
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      m_LastError = errno;
      return TurnStatus::kFailed;
    }
    const int page_fd = ::open((path + "-wake").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    // The page only ever grows to its size, so no mapping of it can lose
    // its pages under a reader.
    if (page_fd < 0 || ::fstat(page_fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_size < static_cast<off_t>(kPageBytes) && ::ftruncate(page_fd, kPageBytes) != 0)) {
      m_LastError = errno != 0 ? errno : EINVAL;
      if (page_fd >= 0) ::close(page_fd);
      ::close(fd);
      return TurnStatus::kFailed;
    }
    void* page = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, page_fd, 0);
    ::close(page_fd);
    if (page == MAP_FAILED) {
      m_LastError = errno;
      ::close(fd);
      return TurnStatus::kFailed;
    }
    m_Handle = fd;
    m_Page = static_cast<unsigned char*>(page);
    m_Path = path;
    m_Owner = static_cast<long>(::getpid());
  }

  const int fd = static_cast<int>(m_Handle);
  const long long start = NowMs();
  const long long deadline = timeout_ms < 0 ? -1 : start + timeout_ms;
  const std::uint32_t ticket = __atomic_fetch_add(Word(m_Page, kNextOffset), 1, __ATOMIC_SEQ_CST);
  std::uint32_t seen = Load(m_Page, kServingOffset);
  long long seen_since = start;
  for (;;) {
    const std::uint32_t serving = Load(m_Page, kServingOffset);
    const long long now = NowMs();
    if (serving != seen) {
      seen = serving;
      seen_since = now;
    }
    if (AtOrAfter(serving, ticket) || now - seen_since >= kStuckMs) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Served from now on, also when this ticket passed over a stuck one.
        if (!AtOrAfter(serving, ticket)) {
          std::uint32_t expected = serving;
          __atomic_compare_exchange_n(Word(m_Page, kServingOffset), &expected, ticket, false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        }
        m_Ticket = ticket;
        m_Held = true;
        return TurnStatus::kTaken;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        m_LastError = errno;
        Abandon(m_Page, ticket);
        return TurnStatus::kFailed;
      }
    }
    if (deadline >= 0 && now >= deadline) {
      Abandon(m_Page, ticket);
      return TurnStatus::kTimedOut;
    }
    const long long left = deadline < 0 ? kLookMs : deadline - now;
    WaitSharedWord(m_Page + kServingOffset, serving, static_cast<int>(std::min<long long>(left, kLookMs)));
  }
}

void TurnLock::Give() {
  if (!m_Held) return;
  m_Held = false;
  // The next ticket is served before the lock is let go, and woken after:
  // it may try once too early, then sleeps until this wake.
  const std::uint32_t serving = Load(m_Page, kServingOffset);
  if (serving == m_Ticket) {
    __atomic_store_n(Word(m_Page, kServingOffset), FirstWaiting(m_Page, m_Ticket + 1), __ATOMIC_SEQ_CST);
  }
  ::flock(static_cast<int>(m_Handle), LOCK_UN);
  WakeSharedWord(m_Page + kServingOffset);
}

}  // namespace platform

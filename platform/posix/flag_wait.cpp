// The futex realisation of platform/flag_wait.h.
#include "platform/flag_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace platform {

std::uint32_t LoadSharedWord(const unsigned char* word) {
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(word), __ATOMIC_ACQUIRE);
}

void WaitSharedWord(const unsigned char* word, std::uint32_t seen, int timeout_ms) {
  if (timeout_ms <= 0) return;
  const timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  // Not FUTEX_PRIVATE: the word is shared with other processes. The kernel
  // compares the word with `seen` before sleeping, so a store (and its wake)
  // that came after the caller's read is never missed. EAGAIN, EINTR and
  // ETIMEDOUT all send the caller back to read the word.
  (void)::syscall(SYS_futex, word, FUTEX_WAIT, seen, &limit, nullptr, 0);
}

void WakeSharedWord(unsigned char* word) {
  (void)::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform

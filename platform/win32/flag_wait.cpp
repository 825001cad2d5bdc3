// The Windows realisation of platform/flag_wait.h: WaitOnAddress does not
// cross processes, so the waiter sleeps 1 ms between looks at the word.
#include "platform/flag_wait.h"

#include <windows.h>

#include <algorithm>

namespace platform {

std::uint32_t LoadSharedWord(const unsigned char* word) {
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(word), __ATOMIC_ACQUIRE);
}

void WaitSharedWord(const unsigned char* word, std::uint32_t seen, int timeout_ms) {
  if (timeout_ms <= 0 || LoadSharedWord(word) != seen) return;
  ::Sleep(static_cast<DWORD>(std::min(timeout_ms, 1)));
}

// Nobody sleeps on the word itself: the waiters look again within 1 ms.
void WakeSharedWord(unsigned char* /*word*/) {}

}  // namespace platform

// Waiting across processes for the first word of a shared area to change,
// without looking at it over and over: the writer stores the word, then wakes
// whoever sleeps on it. The area's bytes carry nothing extra for this.
//
// On Linux a futex on the shared mapping (the key is the object and offset,
// so a reader's read-only view and the owner's view meet). On Windows
// WaitOnAddress stays inside one process, so the wait there is a sleep of
// 1 ms between looks and the wake does nothing.
#pragma once

#include <cstdint>

namespace platform {

// The four bytes at `word` (4-byte aligned, as a mapping's start is), read at
// once with acquire order.
std::uint32_t LoadSharedWord(const unsigned char* word);

// Sleeps while the word still holds `seen`, until a wake, or `timeout_ms` at
// most (0 or less: returns at once). May return early; the caller reads the
// word again and decides.
void WaitSharedWord(const unsigned char* word, std::uint32_t seen, int timeout_ms);

// Wakes every thread of every process sleeping on the word; called right
// after the store that changed it.
void WakeSharedWord(unsigned char* word);

}  // namespace platform

// Something a thread can wait on until it is ready: the posted-message
// queue's signal, the window's socket and its clients. Opaque to the logic;
// only the platform layer makes one or looks inside (a file descriptor on
// Linux, a HANDLE on Windows: both fit the width of a pointer).
#pragma once

#include <cstdint>

namespace platform {

enum class WaitHandle : std::intptr_t {};

inline constexpr WaitHandle kNoWaitHandle = static_cast<WaitHandle>(-1);

// Waits until `handle` is ready (readable, or signalled), at most
// `milliseconds` (below 0: without limit). 1 ready, 0 time-out, -1 the wait
// failed (kNoWaitHandle among the causes).
int WaitForHandle(WaitHandle handle, int milliseconds);

}  // namespace platform

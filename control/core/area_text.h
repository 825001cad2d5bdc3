// Reading the agent's areas while it may write them: every byte is read once
// from memory and never past the view's end; the flag with acquire ordering,
// so that an answer read after a flag of "1" is the one the agent stored
// before it set the flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvox {

// A load from the read-only view must not take a lock (that would write).
static_assert(std::atomic_ref<unsigned char>::is_always_lock_free);

// atomic_ref wants a non-const object, but a load never writes through it.
inline unsigned char LoadAcquire(const unsigned char& byte) {
  return std::atomic_ref<unsigned char>(const_cast<unsigned char&>(byte)).load(std::memory_order_acquire);
}

inline unsigned char LoadRelaxed(const unsigned char& byte) {
  return std::atomic_ref<unsigned char>(const_cast<unsigned char&>(byte)).load(std::memory_order_relaxed);
}

// The decimal number that the flag text starts with: 0 when it starts with
// no digit, saturated rather than overflowing.
inline int FlagValue(const unsigned char* text, std::size_t size) {
  std::int64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = LoadAcquire(text[i]);
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int>(value);
}

// Copies the text of an area up to its first zero byte, at most `limit`
// bytes and never past `size`, into `out` (which holds `limit` bytes).
// Returns how many were copied.
inline std::size_t CopyAreaText(const unsigned char* area, std::size_t size, std::size_t limit, char* out) {
  const std::size_t end = size < limit ? size : limit;
  std::size_t n = 0;
  for (; n < end; ++n) {
    const unsigned char c = LoadRelaxed(area[n]);
    if (c == 0) break;
    out[n] = static_cast<char>(c);
  }
  return n;
}

// The number that the first `count` characters of `text` start with (leading
// decimal digits, 0 when there are none), as atoi reads a copy of them.
inline int LeadingNumber(const char* text, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace tarvox

// Reading the agent's areas while it writes them: every byte is read once,
// from memory, and never past the area's end; the flag with acquire ordering.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace varnik_pos {

// A load from the read-only mapping must not take a lock (that would write).
static_assert(std::atomic_ref<unsigned char>::is_always_lock_free);

// The agent stores the answer's bytes before it sets the flag "1" with a
// release store; loading the flag with acquire makes the answer read after
// it the one the agent stored. atomic_ref wants a non-const object, but a
// load never writes through it, so the read-only mapping is safe.
inline unsigned char LoadAcquire(const unsigned char& byte) {
  return std::atomic_ref<unsigned char>(const_cast<unsigned char&>(byte)).load(std::memory_order_acquire);
}

// The flag text's value: the decimal number it starts with, 0 when it starts
// with no digit, saturated at INT32_MAX.
inline int FlagValue(const unsigned char* text, std::size_t size) {
  std::int64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = LoadAcquire(text[i]);
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // saturates, never overflows
  }
  return static_cast<int>(value);
}

// Copies the text up to its first NUL, at most `limit` bytes, into `out`,
// cut to `size` - 1 bytes and NUL-ended (nothing is written when `size` is
// 0); returns the text's whole length.
inline std::size_t CopyText(const unsigned char* text, std::size_t limit, char* out, std::size_t size) {
  const volatile unsigned char* bytes = text;
  std::size_t length = 0;
  for (; length < limit; ++length) {
    const unsigned char c = bytes[length];
    if (c == 0) break;
    if (length + 1 < size) out[length] = static_cast<char>(c);
  }
  if (size > 0) out[length < size ? length : size - 1] = '\0';
  return length;
}

}  // namespace varnik_pos

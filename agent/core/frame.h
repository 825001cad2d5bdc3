// The terminal's control bytes, the LRC frame and its check byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnik {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kFs = 0x1C;

// The probe that finds the terminal, and the first byte of its answer.
inline constexpr std::uint8_t kProbe[3] = {'*', '*', '*'};
inline constexpr std::uint8_t kProbeAnswer = 0x40;

// Exclusive OR of `count` bytes, started from 0; 0 for a count of 0 or less.
constexpr std::uint8_t ComputeLrc(const std::uint8_t* bytes, int count) {
  std::uint8_t lrc = 0;
  for (int i = 0; i < count; ++i) lrc = static_cast<std::uint8_t>(lrc ^ bytes[i]);
  return lrc;
}

// Frames a request: `buffer` holds STX ... ETX in `length` bytes; the LRC of
// everything after STX is stored at offset `length`. Returns the framed
// length (length + 1), or 0 when the buffer of `capacity` bytes has no room.
std::size_t AppendLrc(std::uint8_t* buffer, std::size_t length, std::size_t capacity);

// A received frame of `length` bytes (STX ... ETX LRC) is good when its last
// byte is the LRC of the bytes between STX and the LRC.
bool IsGoodFrame(const std::uint8_t* frame, std::size_t length);

}  // namespace varnik

// The window protocol's packets: one message to the agent, one 8-byte result
// back. Little-endian, fixed layout (see rurivo/shared.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnik_pos {

struct WindowMessage {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::uint64_t dwdata = 0;  // WM_COPYDATA only
  const std::uint8_t* data = nullptr;
  std::size_t count = 0;     // WM_COPYDATA only
};

// Writes the packet for `m` into `out` and returns its size; 0 when it does
// not fit `capacity` or the data exceeds the agent's limit of 3,998 bytes.
std::size_t EncodePacket(const WindowMessage& m, std::uint8_t* out, std::size_t capacity);

// Reads a reply packet; false unless it is exactly 8 bytes.
bool DecodeReply(const std::uint8_t* bytes, std::size_t count, std::int64_t& result);

}  // namespace varnik_pos

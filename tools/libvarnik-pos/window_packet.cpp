/*
 * Converts between the in-memory message and the bytes on the socket, moving integers by shifts so
 * that the host's byte order doesn't matter.
 */
#include "window_packet.h"

#include <cstring>

#include "rurivo/shared.h"

namespace varnik_pos {
namespace {

void PutLittleEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
  // Lowest byte first: 0x0464 in 4 bytes becomes 64 04 00 00.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::size_t EncodePacket(const WindowMessage& m, std::uint8_t* out, std::size_t capacity) {
  if (m.count > rurivo::kMaxRequestBytes || (m.count > 0 && m.data == nullptr)) return 0;
  const std::size_t size = rurivo::kPacketHeaderBytes + m.count;
  if (size > capacity) return 0;
  PutLittleEndian(out + 0, m.message, 4);
  // Written explicitly because the caller's buffer is not initialised.
  PutLittleEndian(out + 4, 0, 4);
  PutLittleEndian(out + 8, m.wparam, 8);
  PutLittleEndian(out + 16, static_cast<std::uint64_t>(m.lparam), 8);
  PutLittleEndian(out + 24, m.dwdata, 8);
  PutLittleEndian(out + 32, m.count, 4);
  if (m.count > 0) std::memcpy(out + rurivo::kPacketHeaderBytes, m.data, m.count);
  return size;
}

bool DecodeReply(const std::uint8_t* bytes, std::size_t count, std::int64_t& result) {
  if (count != rurivo::kReplyPacketBytes) return false;
  std::uint64_t value = 0;
  // Starts at the highest byte, so eight FF bytes give -1 after the cast.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  result = static_cast<std::int64_t>(value);
  return true;
}

}  // namespace varnik_pos

#include "posix/window_packet.h"

#include <cstring>

namespace platform::posix {
namespace {

constexpr std::size_t kMessageOffset = 0;
constexpr std::size_t kReservedOffset = 4;
constexpr std::size_t kWparamOffset = 8;
constexpr std::size_t kLparamOffset = 16;
constexpr std::size_t kDwdataOffset = 24;
constexpr std::size_t kCbdataOffset = 32;

void PutLittleEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLittleEndian(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

std::size_t EncodeRequest(const WindowRequest& request, std::uint8_t* out, std::size_t capacity) {
  if (request.size > rurivo::kMaxRequestBytes || (request.size > 0 && request.data == nullptr)) return 0;
  const std::size_t size = rurivo::kPacketHeaderBytes + request.size;
  if (size > capacity) return 0;
  PutLittleEndian(out + kMessageOffset, request.message, 4);
  PutLittleEndian(out + kReservedOffset, 0, 4);
  PutLittleEndian(out + kWparamOffset, request.wparam, 8);
  PutLittleEndian(out + kLparamOffset, static_cast<std::uint64_t>(request.lparam), 8);
  PutLittleEndian(out + kDwdataOffset, request.dwdata, 8);
  PutLittleEndian(out + kCbdataOffset, request.size, 4);
  if (request.size > 0) std::memcpy(out + rurivo::kPacketHeaderBytes, request.data, request.size);
  return size;
}

bool DecodeRequest(const std::uint8_t* packet, std::size_t size, WindowRequest& request) {
  if (size < rurivo::kPacketHeaderBytes || size > rurivo::kMaxPacketBytes) return false;
  const std::uint64_t count = GetLittleEndian(packet + kCbdataOffset, 4);
  if (size - rurivo::kPacketHeaderBytes != count) return false;
  request.message = static_cast<std::uint32_t>(GetLittleEndian(packet + kMessageOffset, 4));
  if (count != 0 && request.message != rurivo::kWmCopyData) return false;
  request.wparam = GetLittleEndian(packet + kWparamOffset, 8);
  request.lparam = static_cast<std::int64_t>(GetLittleEndian(packet + kLparamOffset, 8));
  if (request.message == rurivo::kWmCopyData) {
    request.dwdata = GetLittleEndian(packet + kDwdataOffset, 8);
    request.data = packet + rurivo::kPacketHeaderBytes;
    request.size = static_cast<std::size_t>(count);
  }
  return true;
}

ReplyPacket EncodeReply(std::int64_t result) {
  ReplyPacket reply{};
  PutLittleEndian(reply.data(), static_cast<std::uint64_t>(result), static_cast<int>(reply.size()));
  return reply;
}

bool DecodeReply(const std::uint8_t* bytes, std::size_t size, std::int64_t& result) {
  if (size != rurivo::kReplyPacketBytes) return false;
  result = static_cast<std::int64_t>(GetLittleEndian(bytes, static_cast<int>(size)));
  return true;
}

}  // namespace platform::posix

// The packets of the window protocol on Linux, for both of its ends: a
// request is the 36-byte header (message, reserved, wParam, lParam, dwData,
// cbData; little-endian) and cbData bytes; the reply is the result in
// 8 bytes. The layout is fixed in rurivo/shared.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/window_request.h"
#include "rurivo/shared.h"

namespace platform::posix {

using ReplyPacket = std::array<std::uint8_t, rurivo::kReplyPacketBytes>;

// Writes the packet of `request` into `out` and returns its size; 0 when
// its data exceeds the 3,998 bytes a request may carry, is missing for its
// size, or the packet does not fit `capacity`. Every field is written as it
// is given, dwData and the data also for messages other than WM_COPYDATA.
std::size_t EncodeRequest(const WindowRequest& request, std::uint8_t* out, std::size_t capacity);

// Reads a request packet; `request.data` then points into `packet`. False
// for a packet that must be answered with kPacketRefused and not handled:
// shorter than its header, over the largest packet, a size that does not
// match its cbData, or data on a message other than WM_COPYDATA. dwData and
// the data are taken for WM_COPYDATA only.
bool DecodeRequest(const std::uint8_t* packet, std::size_t size, WindowRequest& request);

ReplyPacket EncodeReply(std::int64_t result);

// Reads a reply packet; false unless it is exactly 8 bytes.
bool DecodeReply(const std::uint8_t* bytes, std::size_t size, std::int64_t& result);

}  // namespace platform::posix

// How ReqVan turns a request text into a terminal request frame: its first
// character picks the frame's form, and every 4-digit length field counts
// the bytes between itself and the ETX. Pure functions over the control's
// two fixed buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rurivo/shared.h"

namespace tarvox {

// The request copy and the frame are 4,000-byte buffers.
using RequestBuffer = std::array<std::uint8_t, rurivo::kRequestBufferBytes>;
using FrameBuffer = std::array<std::uint8_t, rurivo::kRequestBufferBytes>;

// The longest request text: its copy keeps a zero byte after it, which the
// last character of an odd hexadecimal text is paired with.
inline constexpr std::size_t kMaxRequestChars = rurivo::kRequestBufferBytes - 1;
// The longest frame: what the agent's window takes in one WM_COPYDATA. The
// longest ordinary 'I' request that fits is therefore 3,992 characters.
inline constexpr std::size_t kMaxFrameBytes = rurivo::kMaxRequestBytes;
// An 'I' request longer than this, starting ESC 'S' '0' '0', carries image
// data as hexadecimal text.
inline constexpr std::size_t kImageRequestThreshold = 1551;
// HexToBytes converts at most this many characters (1,046 bytes).
inline constexpr std::size_t kMaxHexChars = 2092;

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEsc = 0x1B;

enum class FrameForm {
  kNone = 0,  // the first character is no command letter (or the request is empty)
  kFixed,     // 'B', 'C' or 'D': ten characters of the request
  kCancel,    // 'F'
  kPadded,    // 'G': 74 characters, cut or filled with spaces
  kOrdinary,  // 'I': the request as it is
  kImage,     // 'I' with image data in hexadecimal
};

// The form of the request of `length` characters in `request` (positions
// past the request hold zero bytes).
FrameForm FormOf(const RequestBuffer& request, std::size_t length);

// Converts the hexadecimal text at `hex` two characters at a time into one
// byte each, the first of a pair giving the high four bits: at most
// kMaxHexChars characters, fewer where a zero byte ends the text earlier,
// and never more than `capacity` bytes. An odd last character is paired with
// the text's zero byte, which adds nothing to the low four bits. '0'-'9',
// 'A'-'F' and 'a'-'f' are the digits; any other character counts as 0, as
// the zero byte does (valid requests hold digits only). `text_limit` bounds
// how far `hex` may be read. Returns the number of bytes written.
std::size_t HexToBytes(const std::uint8_t* hex, std::size_t text_limit, std::uint8_t* out,
                       std::size_t capacity);

// Builds the frame of the request of form `form` (not kNone) into `frame`.
// Returns the frame's length, or 0 when it would be longer than
// kMaxFrameBytes (an ordinary 'I' request of more than 3,992 characters):
// such a request is refused, nothing sent.
std::size_t BuildFrame(FrameForm form, const RequestBuffer& request, std::size_t length, FrameBuffer& frame);

}  // namespace tarvox

#include "core/websocket_reader.h"

#include <algorithm>

namespace tarvox::host {

void WebSocketReader::Fail(IWebSocketEvents& events, std::uint16_t code, const char* why) {
  m_Stage = Stage::kEnded;
  m_Message.clear();
  events.OnFailure(code, why);
}

// With the first two bytes in, how long the header is, and once all of it
// is in, what it says.
bool WebSocketReader::HeaderComplete(IWebSocketEvents& events) {
  if (m_HeaderBytes < 2) return false;
  const unsigned length7 = m_Header[1] & 0x7FU;
  const std::size_t extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
  const bool masked = (m_Header[1] & 0x80U) != 0;
  const std::size_t needed = 2 + extended + (masked ? 4 : 0);
  if (m_HeaderBytes < needed) return false;

  m_Fin = (m_Header[0] & 0x80U) != 0;
  m_Opcode = static_cast<std::uint8_t>(m_Header[0] & 0x0FU);
  if ((m_Header[0] & 0x70U) != 0) {
    Fail(events, kCloseProtocolError, "a reserved bit is set (no extension was agreed)");
    return false;
  }
  if (!masked) {
    Fail(events, kCloseProtocolError, "a client frame without a mask");
    return false;
  }
  m_Length = length7;
  if (extended > 0) {
    m_Length = 0;
    for (std::size_t i = 0; i < extended; ++i) m_Length = (m_Length << 8) | m_Header[2 + i];
    if ((m_Length >> 63) != 0) {
      Fail(events, kCloseProtocolError, "a frame length with its highest bit set");
      return false;
    }
  }
  std::copy_n(m_Header.begin() + static_cast<std::ptrdiff_t>(2 + extended), 4, m_Mask.begin());
  m_Read = 0;

  switch (m_Opcode) {
    case kOpClose:
    case kOpPing:
    case kOpPong:
      if (!m_Fin || m_Length > m_Control.size()) {
        Fail(events, kCloseProtocolError, "a control frame that is fragmented or longer than 125 bytes");
        return false;
      }
      break;
    case 0x0:  // continuation
      if (!m_InMessage) {
        Fail(events, kCloseProtocolError, "a continuation frame outside a message");
        return false;
      }
      break;
    case kOpText:
      if (m_InMessage) {
        Fail(events, kCloseProtocolError, "a new message inside a fragmented one");
        return false;
      }
      m_InMessage = true;
      m_Message.clear();
      break;
    case 0x2: Fail(events, kCloseUnsupportedData, "a binary message (text messages only)"); return false;
    default: Fail(events, kCloseProtocolError, "a reserved opcode"); return false;
  }
  if (m_Opcode < 0x8) {
    if (m_Length > m_MaxMessage - std::min<std::size_t>(m_Message.size(), m_MaxMessage)) {
      Fail(events, kCloseTooBig, "a message longer than allowed");
      return false;
    }
    m_Message.reserve(m_Message.size() + static_cast<std::size_t>(m_Length));
  }
  return true;
}

void WebSocketReader::FrameEnded(IWebSocketEvents& events) {
  m_Stage = Stage::kHeader;
  m_HeaderBytes = 0;
  const std::string_view control(m_Control.data(), static_cast<std::size_t>(m_Length));
  switch (m_Opcode) {
    case kOpClose: {
      std::uint16_t code = kCloseNoStatus;
      if (control.size() == 1) {
        Fail(events, kCloseProtocolError, "a close frame with a one-byte payload");
        return;
      }
      if (control.size() >= 2) {
        code = static_cast<std::uint16_t>((static_cast<unsigned char>(control[0]) << 8) |
                                          static_cast<unsigned char>(control[1]));
      }
      m_Stage = Stage::kEnded;
      events.OnClose(code);
      return;
    }
    case kOpPing: events.OnPing(control); return;
    case kOpPong: return;
    default: break;
  }
  if (!m_Fin) return;  // more frames of the message to come
  m_InMessage = false;
  if (!IsUtf8(m_Message)) {
    Fail(events, kCloseInvalidText, "a text message that is not UTF-8");
    return;
  }
  events.OnText(m_Message);
  m_Message.clear();
}

void WebSocketReader::Feed(std::string_view bytes, IWebSocketEvents& events) {
  while (m_Stage != Stage::kEnded) {
    if (m_Stage == Stage::kHeader) {
      if (bytes.empty()) return;
      // One byte at a time: the header's length is known after two.
      m_Header[m_HeaderBytes++] = static_cast<unsigned char>(bytes.front());
      bytes.remove_prefix(1);
      if (!HeaderComplete(events)) continue;
      m_Stage = Stage::kPayload;
    }
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_Length - m_Read, static_cast<std::uint64_t>(bytes.size())));
    for (std::size_t i = 0; i < take; ++i) {
      const char plain = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ m_Mask[(m_Read + i) % 4]);
      if (m_Opcode >= 0x8) {
        m_Control[static_cast<std::size_t>(m_Read + i)] = plain;
      } else {
        m_Message += plain;
      }
    }
    bytes.remove_prefix(take);
    m_Read += take;
    if (m_Read < m_Length) return;
    FrameEnded(events);
  }
}

std::size_t ServerFrameHeader(std::uint8_t opcode, std::uint64_t length,
                              std::array<unsigned char, 10>& header) {
  header[0] = static_cast<unsigned char>(0x80U | (opcode & 0x0FU));
  if (length < 126) {
    header[1] = static_cast<unsigned char>(length);
    return 2;
  }
  if (length <= 0xFFFF) {
    header[1] = 126;
    header[2] = static_cast<unsigned char>(length >> 8);
    header[3] = static_cast<unsigned char>(length & 0xFF);
    return 4;
  }
  header[1] = 127;
  for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
  return 10;
}

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t count = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0U) == 0xC0U) {
      count = 1, code = lead & 0x1FU, least = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
      count = 2, code = lead & 0x0FU, least = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
      count = 3, code = lead & 0x07U, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= count) return false;
    for (std::size_t k = 1; k <= count; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) return false;
      code = (code << 6) | (next & 0x3FU);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += count + 1;
  }
  return true;
}

}  // namespace tarvox::host

// The WebSocket frames tarvox-host reads from its pages, and the headers of
// the frames it sends (RFC 6455, server side). The reader takes the bytes as
// they come, in any pieces, and enforces what a client must keep to: every
// frame masked, no reserved bits or opcodes, control frames short and
// whole, continuations only inside a message, text that is UTF-8, messages
// no longer than the limit. Binary messages are no part of the protocol.
// Pure logic: no operating-system or library calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvox::host {

// Close status codes.
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseUnsupportedData = 1003;
inline constexpr std::uint16_t kCloseNoStatus = 1005;  // a close frame without a code
inline constexpr std::uint16_t kCloseInvalidText = 1007;
inline constexpr std::uint16_t kClosePolicyViolation = 1008;
inline constexpr std::uint16_t kCloseTooBig = 1009;

inline constexpr std::uint8_t kOpText = 0x1;
inline constexpr std::uint8_t kOpClose = 0x8;
inline constexpr std::uint8_t kOpPing = 0x9;
inline constexpr std::uint8_t kOpPong = 0xA;

class IWebSocketEvents {
 public:
  virtual ~IWebSocketEvents() = default;
  // A whole text message (valid UTF-8).
  virtual void OnText(std::string_view utf8) = 0;
  virtual void OnPing(std::string_view payload) = 0;
  // The client's close frame, with its code (kCloseNoStatus without one).
  virtual void OnClose(std::uint16_t code) = 0;
  // The client broke the protocol: the connection is to be closed with
  // `code`; `why` is for the log.
  virtual void OnFailure(std::uint16_t code, const char* why) = 0;
};

class WebSocketReader {
 public:
  // Messages longer than `max_message` bytes fail with kCloseTooBig. The
  // message buffer grows up to that once and is reused.
  explicit WebSocketReader(std::size_t max_message) : m_MaxMessage(max_message) {}

  // Takes the next received bytes. Events fire as frames end, in order;
  // after a close or a failure the reader has ended and ignores the rest.
  void Feed(std::string_view bytes, IWebSocketEvents& events);
  bool ended() const { return m_Stage == Stage::kEnded; }

 private:
  enum class Stage { kHeader, kPayload, kEnded };

  bool HeaderComplete(IWebSocketEvents& events);
  void FrameEnded(IWebSocketEvents& events);
  void Fail(IWebSocketEvents& events, std::uint16_t code, const char* why);

  std::size_t m_MaxMessage;
  Stage m_Stage = Stage::kHeader;
  // The frame being read.
  std::array<unsigned char, 14> m_Header{};
  std::size_t m_HeaderBytes = 0;
  bool m_Fin = false;
  std::uint8_t m_Opcode = 0;
  std::uint64_t m_Length = 0;
  std::uint64_t m_Read = 0;
  std::array<unsigned char, 4> m_Mask{};
  // A control frame's payload (at most 125 bytes), and the data message
  // being gathered over its frames.
  std::array<char, 125> m_Control{};
  std::string m_Message;
  bool m_InMessage = false;
};

// The header of a frame the server sends (final, unmasked) into `header`;
// returns its length (2, 4 or 10).
std::size_t ServerFrameHeader(std::uint8_t opcode, std::uint64_t length,
                              std::array<unsigned char, 10>& header);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace tarvox::host

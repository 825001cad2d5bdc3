// The agent's one connection to the VAN server as the relay drives it:
// connect, send, receive within a time, close. The transport realises it
// over TCP and TLS; the relay's tests over a scripted fake.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace varnik {

// Every send and receive goes through a buffer of this size.
inline constexpr int kNetBufferBytes = 2048;
using NetBuffer = std::array<std::uint8_t, kNetBufferBytes>;

enum class VanLinkKind {
  kPlain,  // TCP, the modes "N" and "E"
  kTls,    // TLS with the agent's certificate, the server verified
};

class IVanLink {
 public:
  virtual ~IVanLink() = default;
  // Closes whatever is open, then connects to `address` (dotted IPv4,
  // blanks after it ignored) and `port`: 0 when up, negative when not.
  virtual std::int16_t Connect(VanLinkKind kind, const char* address, std::int32_t port) = 0;
  // Closes the connection, if one is open.
  virtual void Close() = 0;
  // 0 when the text (up to its first zero byte, at most 2,047 characters)
  // was sent, -1 otherwise; an empty text is a failed send.
  virtual std::int16_t SendText(const char* text) = 0;
  // Count sent, or -1; `length` must be 1 to 2,048.
  virtual std::int16_t SendData(const std::uint8_t* bytes, int length) = 0;
  // One read as text up to its first zero byte; empty on failure.
  virtual std::string ReceiveText() = 0;
  // One read of up to 2,048 bytes into `destination`: the count, or -1.
  virtual std::int16_t ReceiveData(NetBuffer& destination) = 0;
  // Exactly `length` bytes within `seconds` in all, from the plain
  // connection: the count; 0 on time-out (or when the agent is to end); -1
  // when the peer closed; -2 on error.
  virtual std::int16_t ReceiveExactly(NetBuffer& destination, int length, int seconds) = 0;
};

}  // namespace varnik

// The terminal dialogue's fixed numbers, named once: the mode letters of a
// network transaction, its limits and its time limits.
#pragma once

#include <cstdint>

namespace varnik {

// The mode letter the terminal sends after the destination prompt.
inline constexpr std::uint8_t kModePlain = 'N';     // plain TCP, messages as they are
inline constexpr std::uint8_t kModeSeed = 'E';      // plain TCP, SEED with a length prefix
inline constexpr std::uint8_t kModeTls = 'S';       // TLS to the named destination, SEED
inline constexpr std::uint8_t kModeTransfer = 'P';  // a "P" transfer, answered by the agent
// Any other mode letter is TLS to the configured VAN server.

// The modes whose mode letter is followed by a destination.
constexpr bool TakesDestination(std::uint8_t mode) {
  return mode == kModePlain || mode == kModeSeed || mode == kModeTls;
}
// The modes that use the plain socket.
constexpr bool IsPlainMode(std::uint8_t mode) { return mode == kModePlain || mode == kModeSeed; }

// How long an "SC" continuation may take after its header.
inline constexpr std::uint32_t kScContinuationSeconds = 4;
// NAKs of the terminal passed on for one reply; the next one ends the
// transaction.
inline constexpr int kMaxNaksPerReply = 3;
// A "D" block: the "D" and the 30 bytes after it are left out of a message.
inline constexpr int kDBlockEnd = 31;
// The header of a "P" transfer: STX, "P" and four digits of length.
inline constexpr int kTransferHeaderBytes = 6;

}  // namespace varnik

// The VAN dialogue's rules, apart from any connection: the destination as
// the terminal names it, the greetings, the mode "E" length prefix, the
// messages whose receipt is not confirmed, and the classes of a reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/protocol.h"
#include "core/van_link.h"
#include "seed/seed.h"

namespace varnik {

// The prompt written to the terminal when it opens a transaction.
inline constexpr char kDestinationPrompt[] = "DESTINATION:";

// A destination as the terminal names it: 12 digits of the IPv4 address in
// four zero-padded groups of three, then 5 digits of the port.
struct VanDestination {
  std::array<char, 16> address{};  // dotted, NUL-ended
  std::int32_t port = 0;
};

// Converts the first `length` bytes of `text` (a zero byte also ends it):
// in each group a leading "0" is dropped until a digit is kept, the third
// character is always kept; a blank ends the address early. The port is the
// decimal number in characters 13 to 17 (blanks before it skipped). Bytes
// from the 18th on are ignored.
VanDestination ConvertDestination(const std::uint8_t* text, int length);

// What a reply's first byte asks for when the reply is shorter than 20
// bytes; a longer reply is always data.
enum class ReplyKind {
  kData,           // forwarded (decrypted except in mode "N")
  kEnquiry,        // ENQ: the ENQ alone goes to the terminal
  kAskAgain,       // NAK: the server wants the message again
  kEndOfExchange,  // DLE: the server ends the exchange
};
ReplyKind ClassifyReply(const std::uint8_t* reply, int length);
// The bytes of a DLE reply passed on to the terminal.
inline constexpr int kDleForwarded = 3;

// The greetings: mode "N" passes 5 bytes on; mode "E" reads 17 and makes
// the session key of the 16 after the first; the TLS modes read one text
// of at least 16 characters.
inline constexpr int kPlainGreetingBytes = 5;
inline constexpr int kSeedGreetingBytes = 17;
inline constexpr std::size_t kGreetingKeyText = 16;
// Time limit of the whole greeting in the plain modes, however slowly its
// bytes come.
inline constexpr int kGreetingWaitSeconds = 10;

constexpr VanLinkKind LinkKindFor(std::uint8_t mode) {
  return IsPlainMode(mode) ? VanLinkKind::kPlain : VanLinkKind::kTls;
}

// Mode "E" puts the ciphertext's length before it, as four digits.
inline constexpr int kLengthPrefixBytes = 4;
// Writes the four digits at `out`; false when the length does not fit them.
bool FormatLengthPrefix(int length, std::uint8_t* out);

// The messages whose receipt the server does not confirm in mode "E": the
// codes "NI", "SC" and "CU" at offsets 1 and 2.
bool IsUnconfirmedCode(const std::uint8_t* message);

// The longest terminal message that can be relayed in `mode`: its
// ciphertext must fit the 2,048-byte buffer, after the 4-digit length in
// mode "E"; mode "N" sends it as it is.
constexpr int MaxLengthForCipher(int capacity) { return capacity / kSeedBlockSize * kSeedBlockSize - 1; }
inline constexpr int kMaxRelayPlain = kNetBufferBytes;
inline constexpr int kMaxRelaySeedPlain = MaxLengthForCipher(kNetBufferBytes - kLengthPrefixBytes);
inline constexpr int kMaxRelayTls = MaxLengthForCipher(kNetBufferBytes);
constexpr int MaxRelayLength(std::uint8_t mode) {
  return mode == kModePlain ? kMaxRelayPlain : mode == kModeSeed ? kMaxRelaySeedPlain : kMaxRelayTls;
}

}  // namespace varnik

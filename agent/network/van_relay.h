// The terminal's network transactions relayed to the VAN server: the
// destination prompt, the connection with its greeting and SEED session key,
// each message sent and its reply classified and passed back, and the
// terminal's ACK and NAK passed on.
#pragma once

#include <array>
#include <cstdint>

#include "network/van_transport.h"
#include "platform/notifier.h"
#include "seed/seed.h"
#include "shell/settings_store.h"
#include "terminal/engine_ports.h"
#include "terminal/terminal_session.h"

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
  kData,   // forwarded (decrypted except in mode "N")
  kEnq,    // the ENQ alone goes to the terminal
  kNak,    // the server wants the message again
  kDle,    // the server ends the exchange
};
ReplyKind ClassifyReply(const std::uint8_t* reply, int length);

// The longest terminal message that can be relayed in `mode`: its
// ciphertext must fit the 2,048-byte buffer, after the 4-digit length in
// mode "E"; mode "N" sends it as it is.
constexpr int MaxLengthForCipher(int capacity) { return capacity / kSeedBlockSize * kSeedBlockSize - 1; }
inline constexpr int kMaxRelayPlain = kNetBufferBytes;
inline constexpr int kMaxRelaySeedPlain = MaxLengthForCipher(kNetBufferBytes - 4);
inline constexpr int kMaxRelayTls = MaxLengthForCipher(kNetBufferBytes);
constexpr int MaxRelayLength(std::uint8_t mode) {
  return mode == 'N' ? kMaxRelayPlain : mode == 'E' ? kMaxRelaySeedPlain : kMaxRelayTls;
}

// Time limit of each wait for the greeting in the plain modes.
inline constexpr int kGreetingWaitSeconds = 10;

class VanRelay final : public IVanRelay {
 public:
  // `settings` is the view's: the destination replaces its VAN address and
  // port in memory, and the configured-server mode reloads it through
  // `store` first. The home folder (the certificate files) and the notifier
  // (the fatal set-up errors) are the transport's business; they are taken
  // here so that the view hands every network part the same state.
  VanRelay(TerminalSession& session, ITerminalWriter& terminal, Settings& settings,
           const std::array<char, kHomeDirBytes>& home_dir, ISettingsStore& store, VanTransport& transport,
           platform::INotifier& notifier, int greeting_wait_seconds = kGreetingWaitSeconds);
  ~VanRelay() override;
  VanRelay(const VanRelay&) = delete;
  VanRelay& operator=(const VanRelay&) = delete;

  std::int16_t SendDestinationPrompt() override;
  std::int16_t OpenVanSession() override;
  std::int16_t RelayToVan(const std::uint8_t* message, int length) override;
  std::int16_t RelayAck(const char* batch_text) override;
  std::int16_t RelayNak(const char* batch_text) override;
  void CloseVanConnection() override;

 private:
  std::int16_t Connect();
  std::int16_t ReadGreeting();
  std::int16_t SendMessage(int length);
  void AwaitReceipt();
  // Forwards a reply held in work_ for RelayToVan.
  std::int16_t ForwardReply(int length);
  // Decrypts work_ in place and writes the plaintext; false, with nothing
  // written, when the bytes do not decrypt.
  bool WriteDecrypted(int length);
  void Write(const std::uint8_t* bytes, int count);
  void SetSessionKey(const std::uint8_t* bytes, std::size_t count);
  void ClearSessionKey();

  TerminalSession& s_;
  ITerminalWriter& terminal_;
  Settings& settings_;
  ISettingsStore& store_;
  VanTransport& transport_;
  int greeting_wait_seconds_;

  // The session key from the greeting and its schedule; in memory only.
  std::array<std::uint8_t, kSeedKeySize> m_SeedKey{};
  SeedRoundKey m_SeedRoundKey{};
  // The message and its reply; in mode "E" the prefixed ciphertext and the
  // receipt go through sealed_.
  VanTransport::NetBuffer work_{};
  VanTransport::NetBuffer sealed_{};
};

}  // namespace varnik

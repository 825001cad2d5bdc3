// The terminal's network transactions relayed to the VAN server: the
// destination prompt, the connection with its greeting and SEED session key,
// each message sent and its reply classified and passed back, and the
// terminal's ACK and NAK passed on. It drives the connection through the
// VAN link only: no socket is touched here.
#pragma once

#include <array>
#include <cstdint>

#include "core/settings_port.h"
#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "core/van_link.h"
#include "core/van_relay_port.h"
#include "engines/van_rules.h"
#include "seed/seed.h"
#include "stores/settings_store.h"

namespace varnik {

class VanRelay final : public IVanRelay {
 public:
  // `settings` is the view's: the destination replaces its VAN address and
  // port in memory, and the configured-server mode reloads it through
  // `store` first.
  VanRelay(TerminalSession& session, ITerminalWriter& terminal, Settings& settings, ISettingsStore& store,
           IVanLink& link, int greeting_wait_seconds = kGreetingWaitSeconds);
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

  TerminalSession& m_S;
  ITerminalWriter& m_Terminal;
  Settings& m_Settings;
  ISettingsStore& m_Store;
  IVanLink& m_Link;
  int m_GreetingWaitSeconds;

  // The session key from the greeting and its schedule; in memory only.
  std::array<std::uint8_t, kSeedKeySize> m_SeedKey{};
  SeedRoundKey m_SeedRoundKey{};
  // The message and its reply; in mode "E" the prefixed ciphertext and the
  // receipt go through sealed_.
  NetBuffer m_Work{};
  NetBuffer m_Sealed{};
};

}  // namespace varnik

// The terminal's network transactions relayed to the VAN server: the
// destination prompt, the connection with its greeting and SEED session key,
// each message sent and its reply classified and passed back, and the
// terminal's ACK and NAK passed on.
//
// The relay is a step machine: each operation starts with Start...(), which
// gives its first action, and each outcome fed back gives the next, until
// the action is kDone with the operation's result. It never waits: the link
// that carries the actions out does. The IVanRelay operations run one
// operation to its end over the link given at construction.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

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

  // The steps of OpenVanSession, RelayToVan, RelayAck, RelayNak and
  // CloseVanConnection, with the same results. Starting one abandons an
  // operation not driven to its end.
  VanAction StartOpen();
  VanAction StartRelay(const std::uint8_t* message, int length);
  VanAction StartAck(const char* batch_text);
  VanAction StartNak(const char* batch_text);
  VanAction StartClose();
  // The outcome of the last action; kDone(-1) when none was outstanding.
  VanAction Feed(VanOutcome outcome);

  std::int16_t SendDestinationPrompt() override;
  std::int16_t OpenVanSession() override;
  std::int16_t RelayToVan(const std::uint8_t* message, int length) override;
  std::int16_t RelayAck(const char* batch_text) override;
  std::int16_t RelayNak(const char* batch_text) override;
  void CloseVanConnection() override;

 private:
  // What the outstanding action was for.
  enum class Step {
    kNone,
    kOpenRelease,  // the connection an abandoned transaction left open
    kOpenConnect,
    kOpenGreeting,
    kOpenRefused,  // the greeting refused: closed, the session as it is
    kRelaySend,
    kRelayReceipt,  // mode "E": the server's ACK for the message
    kRelayReply,
    kAckSend,
    kAckAnswer,
    kNakSend,
    kNakReply,
    kClosing,  // then ResetSession, the key cleared, m_AfterClose
  };

  // Carries `first` and the actions after it out over the link.
  std::int16_t Run(VanAction first);
  VanAction Await(Step step, const VanAction& action);
  VanAction Finish(std::int16_t result);
  // Closes, runs ResetSession, clears the key, then ends with `result`.
  VanAction CloseThenFinish(std::int16_t result);

  VanAction Connect();
  VanAction OnGreeting(std::int16_t r);
  VanAction SendMessage(int length);
  VanAction AfterSend();
  VanAction AwaitReply();
  // Forwards a reply held in m_Work for RelayToVan.
  VanAction ForwardReply(int length);
  // Forwards a reply held in m_Work for RelayNak.
  std::int16_t ForwardRepeat(int length);
  // Copies the batch text (up to its first zero, 2,047 characters at most)
  // into m_Sealed: its length, 0 for none.
  int TakeText(const char* text);
  // Decrypts m_Work in place and writes the plaintext; false, with nothing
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

  Step m_Step = Step::kNone;
  std::int16_t m_AfterClose = 0;
  // The session key from the greeting and its schedule; in memory only.
  std::array<std::uint8_t, kSeedKeySize> m_SeedKey{};
  SeedRoundKey m_SeedRoundKey{};
  // The address dialled; it ends within its field even if the field is full.
  std::array<char, std::tuple_size_v<decltype(Settings::m_VanIp)> + 1> m_Address{};
  // The message and its reply; in mode "E" the prefixed ciphertext and the
  // receipt go through m_Sealed.
  NetBuffer m_Work{};
  NetBuffer m_Sealed{};
};

}  // namespace varnik

#include "network/van_relay.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "core/frame.h"
#include "core/protocol.h"
#include "engines/server_address.h"

namespace varnik {

VanRelay::VanRelay(TerminalSession& session, ITerminalWriter& terminal, Settings& settings,
                   ISettingsStore& store, IVanLink& link, int greeting_wait_seconds)
    : m_S(session),
      m_Terminal(terminal),
      m_Settings(settings),
      m_Store(store),
      m_Link(link),
      m_GreetingWaitSeconds(greeting_wait_seconds) {}

VanRelay::~VanRelay() {
  ClearSessionKey();
  OPENSSL_cleanse(m_Work.data(), m_Work.size());
}

void VanRelay::Write(const std::uint8_t* bytes, int count) {
  if (count > 0) m_Terminal.Write(bytes, count);
}

void VanRelay::SetSessionKey(const std::uint8_t* bytes, std::size_t count) {
  OPENSSL_cleanse(m_SeedKey.data(), m_SeedKey.size());
  std::memcpy(m_SeedKey.data(), bytes, std::min(count, m_SeedKey.size()));
  SeedEncRoundKey(m_SeedRoundKey, m_SeedKey.data());
}

void VanRelay::ClearSessionKey() {
  OPENSSL_cleanse(m_SeedKey.data(), m_SeedKey.size());
  SeedClearRoundKey(m_SeedRoundKey);
}

// ---- Driving an operation over the link ----------------------------------------

std::int16_t VanRelay::Run(VanAction action) {
  while (action.kind != VanAction::Kind::kDone) action = Feed(m_Link.Perform(action));
  return action.result;
}

std::int16_t VanRelay::SendDestinationPrompt() {
  m_Terminal.Write(reinterpret_cast<const std::uint8_t*>(kDestinationPrompt), sizeof kDestinationPrompt - 1);
  return 1;
}

std::int16_t VanRelay::OpenVanSession() { return Run(StartOpen()); }
std::int16_t VanRelay::RelayToVan(const std::uint8_t* message, int length) {
  return Run(StartRelay(message, length));
}
std::int16_t VanRelay::RelayAck(const char* batch_text) { return Run(StartAck(batch_text)); }
std::int16_t VanRelay::RelayNak(const char* batch_text) { return Run(StartNak(batch_text)); }
void VanRelay::CloseVanConnection() { (void)Run(StartClose()); }

// ---- The steps ---------------------------------------------------------------

VanAction VanRelay::Await(Step step, const VanAction& action) {
  m_Step = step;
  return action;
}

VanAction VanRelay::Finish(std::int16_t result) {
  m_Step = Step::kNone;
  return VanAction::Done(result);
}

VanAction VanRelay::CloseThenFinish(std::int16_t result) {
  m_AfterClose = result;
  return Await(Step::kClosing, VanAction::Close());
}

VanAction VanRelay::StartClose() { return CloseThenFinish(0); }

VanAction VanRelay::Feed(VanOutcome outcome) {
  const std::int16_t r = outcome.result;
  switch (m_Step) {
    case Step::kNone: return VanAction::Done(-1);
    case Step::kOpenRelease: return Connect();
    case Step::kOpenConnect: {
      if (r < 0) return Finish(-1);
      m_S.MarkVanConnected(RelayKey());
      m_Work.fill(0);
      const std::uint8_t mode = m_S.machine().van_mode();
      if (!IsPlainMode(mode)) return Await(Step::kOpenGreeting, VanAction::ReceiveSome(m_Work));
      const int wanted = mode == kModePlain ? kPlainGreetingBytes : kSeedGreetingBytes;
      return Await(Step::kOpenGreeting, VanAction::ReceiveExactly(m_Work, wanted, m_GreetingWaitSeconds));
    }
    case Step::kOpenGreeting: return OnGreeting(r);
    case Step::kOpenRefused: return Finish(-1);
    case Step::kRelaySend:
      if (r < 0) return CloseThenFinish(-1);
      return AfterSend();
    case Step::kRelayReceipt:
      // Only a lone ACK is a receipt; anything else in this read is dropped
      // and a failed read passed over.
      if (r == 1 && m_Sealed[0] == kAck) Write(&kAck, 1);
      return AwaitReply();
    case Step::kRelayReply:
      if (r < 0) return CloseThenFinish(-1);
      return ForwardReply(r);
    case Step::kAckSend:
      if (r < 0) return CloseThenFinish(1);
      m_Work.fill(0);
      return Await(Step::kAckAnswer, VanAction::ReceiveSome(m_Work));
    case Step::kAckAnswer:
      // The server's last word, as text up to its first zero byte.
      if (r > 0) {
        Write(m_Work.data(), static_cast<int>(strnlen(reinterpret_cast<const char*>(m_Work.data()),
                                                      static_cast<std::size_t>(r))));
      }
      return CloseThenFinish(1);
    case Step::kNakSend:
      if (r < 0) return Finish(-1);
      m_Work.fill(0);
      return Await(Step::kNakReply, VanAction::ReceiveSome(m_Work));
    case Step::kNakReply:
      if (r < 0) return Finish(-2);
      return Finish(ForwardRepeat(r));
    case Step::kClosing:
      m_S.ResetSession();
      ClearSessionKey();
      return Finish(m_AfterClose);
  }
  return Finish(-1);
}

// ---- Opening the session --------------------------------------------------------

VanAction VanRelay::StartOpen() {
  // A connection an abandoned transaction left open is released before its
  // handles are replaced (the machine's state and the destination stay).
  return Await(Step::kOpenRelease, VanAction::Close());
}

VanAction VanRelay::Connect() {
  const std::uint8_t mode = m_S.machine().van_mode();
  if (TakesDestination(mode)) {
    // The named destination replaces the configured one in memory only.
    const VanDestination d = ConvertDestination(m_S.machine().msg_buf().data(), m_S.machine().msg_len());
    m_Settings.m_VanIp.fill('\0');
    std::memcpy(m_Settings.m_VanIp.data(), d.address.data(), strnlen(d.address.data(), d.address.size()));
    m_Settings.m_VanPort = d.port;
  } else {
    m_Store.LoadSettings();  // the configured VAN server
  }
  // No server set (blanks, or "0.0.0.0"): nothing is dialled, and the
  // transaction fails as a refused connection does.
  const std::string_view address = ServerAddress(std::string_view(
      m_Settings.m_VanIp.data(), strnlen(m_Settings.m_VanIp.data(), m_Settings.m_VanIp.size())));
  if (address.empty()) return Finish(-1);
  m_Address.fill('\0');
  address.copy(m_Address.data(), std::min(address.size(), m_Address.size() - 1));
  return Await(Step::kOpenConnect,
               VanAction::Connect(LinkKindFor(mode), m_Address.data(), m_Settings.m_VanPort));
}

VanAction VanRelay::OnGreeting(std::int16_t r) {
  const std::uint8_t mode = m_S.machine().van_mode();
  bool accepted = false;
  if (IsPlainMode(mode)) {
    accepted = r > 0;
    if (accepted && mode == kModeSeed) accepted = std::memchr(m_Work.data(), 0, kGreetingKeyText) == nullptr;
    if (accepted && mode == kModePlain) {
      Write(m_Work.data(), kPlainGreetingBytes);
    } else if (accepted) {
      // The key: from the second byte up to the first zero, 16 at most.
      const auto* key = m_Work.data() + 1;
      const auto* zero = static_cast<const std::uint8_t*>(std::memchr(key, 0, kSeedKeySize));
      SetSessionKey(key, zero != nullptr ? static_cast<std::size_t>(zero - key) : kSeedKeySize);
      Write(m_Work.data(), 1);
    }
  } else {
    // One read as text up to its first zero byte, of at least 16
    // characters; one of exactly 16 leaves the key's last byte 0.
    const std::size_t text =
        r > 0 ? strnlen(reinterpret_cast<const char*>(m_Work.data()), static_cast<std::size_t>(r)) : 0;
    accepted = text >= kGreetingKeyText;
    if (accepted) {
      SetSessionKey(m_Work.data() + 1, text - 1);
      Write(m_Work.data(), 1);
    }
  }
  OPENSSL_cleanse(m_Work.data(), m_Work.size());
  if (!accepted) return Await(Step::kOpenRefused, VanAction::Close());
  return Finish(1);
}

// ---- A message and its reply ---------------------------------------------------

VanAction VanRelay::StartRelay(const std::uint8_t* message, int length) {
  // A message whose ciphertext would not fit the buffer is not cut: the
  // transaction ends.
  if (message == nullptr || length < 1 || length > MaxRelayLength(m_S.machine().van_mode()))
    return CloseThenFinish(-1);
  // The message lives in the session's buffer, which the reset after the
  // send zeroes.
  m_Work.fill(0);
  std::memcpy(m_Work.data(), message, static_cast<std::size_t>(length));
  return SendMessage(length);
}

VanAction VanRelay::SendMessage(int length) {
  const std::uint8_t mode = m_S.machine().van_mode();
  const std::span<std::uint8_t> work(m_Work);
  if (mode == kModePlain) return Await(Step::kRelaySend, VanAction::Send(work.first(length)));
  if (mode == kModeSeed) {
    m_Sealed.fill(0);
    const int c = SeedEncrypt(m_Work.data(), m_Sealed.data() + kLengthPrefixBytes, length, m_SeedRoundKey,
                              kNetBufferBytes - kLengthPrefixBytes);
    if (c < 0 || !FormatLengthPrefix(c, m_Sealed.data())) return CloseThenFinish(-1);
    return Await(Step::kRelaySend,
                 VanAction::Send(std::span<const std::uint8_t>(m_Sealed).first(c + kLengthPrefixBytes)));
  }
  const int c = SeedEncrypt(m_Work.data(), m_Work.data(), length, m_SeedRoundKey, kNetBufferBytes);
  if (c < 0) return CloseThenFinish(-1);
  return Await(Step::kRelaySend, VanAction::Send(work.first(c)));
}

VanAction VanRelay::AfterSend() {
  // In mode "E" m_Work still holds the plaintext, whose code says whether a
  // receipt comes.
  if (m_S.machine().van_mode() == kModeSeed && !IsUnconfirmedCode(m_Work.data())) {
    m_Sealed.fill(0);
    return Await(Step::kRelayReceipt, VanAction::ReceiveSome(m_Sealed));
  }
  return AwaitReply();
}

VanAction VanRelay::AwaitReply() {
  m_S.ResetSession();
  m_Work.fill(0);
  return Await(Step::kRelayReply, VanAction::ReceiveSome(m_Work));
}

VanAction VanRelay::ForwardReply(int length) {
  switch (ClassifyReply(m_Work.data(), length)) {
    case ReplyKind::kEnquiry: Write(&kEnq, 1); return Finish(1);
    case ReplyKind::kAskAgain: Write(&kNak, 1); return Finish(0);
    case ReplyKind::kEndOfExchange:
      Write(m_Work.data(), kDleForwarded);  // the connection stays open
      return Finish(-1);
    case ReplyKind::kData: break;
  }
  if (m_S.machine().van_mode() == kModePlain) {
    Write(m_Work.data(), length);
    return Finish(1);
  }
  // Nothing garbled reaches the terminal; the exchange has failed.
  if (!WriteDecrypted(length)) return CloseThenFinish(-1);
  return Finish(1);
}

bool VanRelay::WriteDecrypted(int length) {
  const int plain = SeedDecrypt(m_Work.data(), m_Work.data(), length, m_SeedRoundKey);
  if (plain < 0) return false;
  Write(m_Work.data(), plain);
  return true;
}

// ---- The terminal's ACK and NAK ----------------------------------------------------

int VanRelay::TakeText(const char* text) {
  if (text == nullptr) return 0;
  const std::size_t length = strnlen(text, kNetBufferBytes - 1);
  m_Sealed.fill(0);
  std::memcpy(m_Sealed.data(), text, length);
  return static_cast<int>(length);
}

VanAction VanRelay::StartAck(const char* batch_text) {
  const int length = TakeText(batch_text);
  // An empty text is a failed send: nothing is read, the connection closes.
  if (length == 0) return CloseThenFinish(1);
  return Await(Step::kAckSend, VanAction::Send(std::span<const std::uint8_t>(m_Sealed).first(length)));
}

VanAction VanRelay::StartNak(const char* batch_text) {
  const int length = TakeText(batch_text);
  if (length == 0) return Finish(-1);
  return Await(Step::kNakSend, VanAction::Send(std::span<const std::uint8_t>(m_Sealed).first(length)));
}

std::int16_t VanRelay::ForwardRepeat(int length) {
  if (m_Work[0] == kEnq) {
    Write(&kEnq, 1);
    return 1;
  }
  if (m_S.machine().van_mode() == kModePlain) {
    Write(m_Work.data(), length);
    return 1;
  }
  // A repeated reply that does not decrypt is as unusable as one never read.
  return WriteDecrypted(length) ? 1 : -2;
}

}  // namespace varnik

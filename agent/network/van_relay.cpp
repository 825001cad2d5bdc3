#include "network/van_relay.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "core/frame.h"
#include "core/protocol.h"

namespace varnik {

VanRelay::VanRelay(TerminalSession& session, ITerminalWriter& terminal, Settings& settings,
                   ISettingsStore& store, IVanLink& link, int greeting_wait_seconds)
    : m_S(session),
      m_Terminal(terminal),
      m_Settings(settings),
      m_Store(store),
      m_Link(link),
      m_GreetingWaitSeconds(greeting_wait_seconds) {}

VanRelay::~VanRelay() { ClearSessionKey(); }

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

std::int16_t VanRelay::SendDestinationPrompt() {
  m_Terminal.Write(reinterpret_cast<const std::uint8_t*>(kDestinationPrompt), sizeof kDestinationPrompt - 1);
  return 1;
}

std::int16_t VanRelay::OpenVanSession() {
  // A connection an abandoned transaction left open is released before its
  // handles are replaced (the machine's state and the destination stay).
  m_Link.Close();
  if (Connect() < 0) return -1;
  m_S.MarkVanConnected(RelayKey());
  return ReadGreeting();
}

std::int16_t VanRelay::Connect() {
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
  // The address text ends within its field even if the field is full.
  std::array<char, std::tuple_size_v<decltype(m_Settings.m_VanIp)> + 1> address{};
  std::memcpy(address.data(), m_Settings.m_VanIp.data(),
              strnlen(m_Settings.m_VanIp.data(), m_Settings.m_VanIp.size()));
  return m_Link.Connect(LinkKindFor(mode), address.data(), m_Settings.m_VanPort) < 0 ? -1 : 0;
}

std::int16_t VanRelay::ReadGreeting() {
  const std::uint8_t mode = m_S.machine().van_mode();
  if (IsPlainMode(mode)) {
    const int wanted = mode == kModePlain ? kPlainGreetingBytes : kSeedGreetingBytes;
    m_Work.fill(0);
    const int r = m_Link.ReceiveExactly(m_Work, wanted, m_GreetingWaitSeconds);
    bool accepted = r > 0;
    if (accepted && mode == kModeSeed) accepted = std::memchr(m_Work.data(), 0, kGreetingKeyText) == nullptr;
    if (!accepted) {
      m_Link.Close();
      OPENSSL_cleanse(m_Work.data(), m_Work.size());
      return -1;
    }
    if (mode == kModePlain) {
      Write(m_Work.data(), kPlainGreetingBytes);
    } else {
      // The key: from the second byte up to the first zero, 16 at most.
      const auto* key = m_Work.data() + 1;
      const auto* zero = static_cast<const std::uint8_t*>(std::memchr(key, 0, kSeedKeySize));
      SetSessionKey(key, zero != nullptr ? static_cast<std::size_t>(zero - key) : kSeedKeySize);
      Write(m_Work.data(), 1);
    }
    OPENSSL_cleanse(m_Work.data(), m_Work.size());
    return 1;
  }
  std::string text = m_Link.ReceiveText();
  const bool accepted = text.size() >= kGreetingKeyText;
  if (accepted) {
    // A text of exactly 16 characters leaves the key's last byte 0.
    SetSessionKey(reinterpret_cast<const std::uint8_t*>(text.data()) + 1, text.size() - 1);
    Write(reinterpret_cast<const std::uint8_t*>(text.data()), 1);
  }
  OPENSSL_cleanse(text.data(), text.size());
  if (!accepted) {
    m_Link.Close();
    return -1;
  }
  return 1;
}

std::int16_t VanRelay::SendMessage(int length) {
  const std::uint8_t mode = m_S.machine().van_mode();
  if (mode == kModePlain) return m_Link.SendData(m_Work.data(), length);
  if (mode == kModeSeed) {
    m_Sealed.fill(0);
    const int c = SeedEncrypt(m_Work.data(), m_Sealed.data() + kLengthPrefixBytes, length, m_SeedRoundKey,
                              kNetBufferBytes - kLengthPrefixBytes);
    if (c < 0 || !FormatLengthPrefix(c, m_Sealed.data())) return -1;
    return m_Link.SendData(m_Sealed.data(), c + kLengthPrefixBytes);
  }
  const int c = SeedEncrypt(m_Work.data(), m_Work.data(), length, m_SeedRoundKey, kNetBufferBytes);
  if (c < 0) return -1;
  return m_Link.SendData(m_Work.data(), c);
}

void VanRelay::AwaitReceipt() {
  // work_ still holds the plaintext in mode "E".
  if (IsUnconfirmedCode(m_Work.data())) return;
  m_Sealed.fill(0);
  // Only a lone ACK is a receipt; anything else in this read is dropped and
  // a failed read passed over.
  if (m_Link.ReceiveData(m_Sealed) == 1 && m_Sealed[0] == kAck) Write(&kAck, 1);
}

std::int16_t VanRelay::RelayToVan(const std::uint8_t* message, int length) {
  // A message whose ciphertext would not fit the buffer is not cut: the
  // transaction ends.
  if (message == nullptr || length < 1 || length > MaxRelayLength(m_S.machine().van_mode())) {
    CloseVanConnection();
    return -1;
  }
  // The message lives in the session's buffer, which the reset below zeroes.
  m_Work.fill(0);
  std::memcpy(m_Work.data(), message, static_cast<std::size_t>(length));
  if (SendMessage(length) < 0) {
    CloseVanConnection();
    return -1;
  }
  if (m_S.machine().van_mode() == kModeSeed) AwaitReceipt();
  m_S.ResetSession();
  m_Work.fill(0);
  const int r = m_Link.ReceiveData(m_Work);
  if (r < 0) {
    CloseVanConnection();
    return -1;
  }
  return ForwardReply(r);
}

std::int16_t VanRelay::ForwardReply(int length) {
  switch (ClassifyReply(m_Work.data(), length)) {
    case ReplyKind::kEnquiry: Write(&kEnq, 1); return 1;
    case ReplyKind::kAskAgain: Write(&kNak, 1); return 0;
    case ReplyKind::kEndOfExchange:
      Write(m_Work.data(), kDleForwarded);  // the connection stays open
      return -1;
    case ReplyKind::kData: break;
  }
  if (m_S.machine().van_mode() == kModePlain) {
    Write(m_Work.data(), length);
    return 1;
  }
  if (!WriteDecrypted(length)) {
    // Nothing garbled reaches the terminal; the exchange has failed.
    CloseVanConnection();
    return -1;
  }
  return 1;
}

bool VanRelay::WriteDecrypted(int length) {
  const int plain = SeedDecrypt(m_Work.data(), m_Work.data(), length, m_SeedRoundKey);
  if (plain < 0) return false;
  Write(m_Work.data(), plain);
  return true;
}

std::int16_t VanRelay::RelayAck(const char* batch_text) {
  if (m_Link.SendText(batch_text) == 0) {
    const std::string answer = m_Link.ReceiveText();
    Write(reinterpret_cast<const std::uint8_t*>(answer.data()), static_cast<int>(answer.size()));
  }
  CloseVanConnection();
  return 1;
}

std::int16_t VanRelay::RelayNak(const char* batch_text) {
  if (m_Link.SendText(batch_text) < 0) return -1;
  m_Work.fill(0);
  const int r = m_Link.ReceiveData(m_Work);
  if (r < 0) return -2;
  if (m_Work[0] == kEnq) {
    Write(&kEnq, 1);
    return 1;
  }
  if (m_S.machine().van_mode() == kModePlain) {
    Write(m_Work.data(), r);
    return 1;
  }
  // A repeated reply that does not decrypt is as unusable as one never read.
  return WriteDecrypted(r) ? 1 : -2;
}

void VanRelay::CloseVanConnection() {
  m_Link.Close();
  m_S.ResetSession();
  ClearSessionKey();
}

}  // namespace varnik

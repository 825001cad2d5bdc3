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
    : s_(session),
      terminal_(terminal),
      settings_(settings),
      store_(store),
      link_(link),
      greeting_wait_seconds_(greeting_wait_seconds) {}

VanRelay::~VanRelay() { ClearSessionKey(); }

void VanRelay::Write(const std::uint8_t* bytes, int count) {
  if (count > 0) terminal_.Write(bytes, count);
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
  terminal_.Write(reinterpret_cast<const std::uint8_t*>(kDestinationPrompt), sizeof kDestinationPrompt - 1);
  return 1;
}

std::int16_t VanRelay::OpenVanSession() {
  // A connection an abandoned transaction left open is released before its
  // handles are replaced (the machine's state and the destination stay).
  link_.Close();
  if (Connect() < 0) return -1;
  s_.MarkVanConnected();
  return ReadGreeting();
}

std::int16_t VanRelay::Connect() {
  const std::uint8_t mode = s_.m_VanMode;
  if (TakesDestination(mode)) {
    // The named destination replaces the configured one in memory only.
    const VanDestination d = ConvertDestination(s_.m_MsgBuf.data(), s_.m_MsgLen);
    settings_.m_VanIp.fill('\0');
    std::memcpy(settings_.m_VanIp.data(), d.address.data(), strnlen(d.address.data(), d.address.size()));
    settings_.m_VanPort = d.port;
  } else {
    store_.LoadSettings();  // the configured VAN server
  }
  // The address text ends within its field even if the field is full.
  std::array<char, std::tuple_size_v<decltype(settings_.m_VanIp)> + 1> address{};
  std::memcpy(address.data(), settings_.m_VanIp.data(),
              strnlen(settings_.m_VanIp.data(), settings_.m_VanIp.size()));
  return link_.Connect(LinkKindFor(mode), address.data(), settings_.m_VanPort) < 0 ? -1 : 0;
}

std::int16_t VanRelay::ReadGreeting() {
  const std::uint8_t mode = s_.m_VanMode;
  if (IsPlainMode(mode)) {
    const int wanted = mode == kModePlain ? kPlainGreetingBytes : kSeedGreetingBytes;
    work_.fill(0);
    const int r = link_.ReceiveExactly(work_, wanted, greeting_wait_seconds_);
    bool accepted = r > 0;
    if (accepted && mode == kModeSeed) accepted = std::memchr(work_.data(), 0, kGreetingKeyText) == nullptr;
    if (!accepted) {
      link_.Close();
      OPENSSL_cleanse(work_.data(), work_.size());
      return -1;
    }
    if (mode == kModePlain) {
      Write(work_.data(), kPlainGreetingBytes);
    } else {
      // The key: from the second byte up to the first zero, 16 at most.
      const auto* key = work_.data() + 1;
      const auto* zero = static_cast<const std::uint8_t*>(std::memchr(key, 0, kSeedKeySize));
      SetSessionKey(key, zero != nullptr ? static_cast<std::size_t>(zero - key) : kSeedKeySize);
      Write(work_.data(), 1);
    }
    OPENSSL_cleanse(work_.data(), work_.size());
    return 1;
  }
  std::string text = link_.ReceiveText();
  const bool accepted = text.size() >= kGreetingKeyText;
  if (accepted) {
    // A text of exactly 16 characters leaves the key's last byte 0.
    SetSessionKey(reinterpret_cast<const std::uint8_t*>(text.data()) + 1, text.size() - 1);
    Write(reinterpret_cast<const std::uint8_t*>(text.data()), 1);
  }
  OPENSSL_cleanse(text.data(), text.size());
  if (!accepted) {
    link_.Close();
    return -1;
  }
  return 1;
}

std::int16_t VanRelay::SendMessage(int length) {
  const std::uint8_t mode = s_.m_VanMode;
  if (mode == kModePlain) return link_.SendData(work_.data(), length);
  if (mode == kModeSeed) {
    sealed_.fill(0);
    const int c = SeedEncrypt(work_.data(), sealed_.data() + kLengthPrefixBytes, length, m_SeedRoundKey,
                              kNetBufferBytes - kLengthPrefixBytes);
    if (c < 0 || !FormatLengthPrefix(c, sealed_.data())) return -1;
    return link_.SendData(sealed_.data(), c + kLengthPrefixBytes);
  }
  const int c = SeedEncrypt(work_.data(), work_.data(), length, m_SeedRoundKey, kNetBufferBytes);
  if (c < 0) return -1;
  return link_.SendData(work_.data(), c);
}

void VanRelay::AwaitReceipt() {
  // work_ still holds the plaintext in mode "E".
  if (IsUnconfirmedCode(work_.data())) return;
  sealed_.fill(0);
  // Only a lone ACK is a receipt; anything else in this read is dropped and
  // a failed read passed over.
  if (link_.ReceiveData(sealed_) == 1 && sealed_[0] == kAck) Write(&kAck, 1);
}

std::int16_t VanRelay::RelayToVan(const std::uint8_t* message, int length) {
  // A message whose ciphertext would not fit the buffer is not cut: the
  // transaction ends.
  if (message == nullptr || length < 1 || length > MaxRelayLength(s_.m_VanMode)) {
    CloseVanConnection();
    return -1;
  }
  // The message lives in the session's buffer, which the reset below zeroes.
  work_.fill(0);
  std::memcpy(work_.data(), message, static_cast<std::size_t>(length));
  if (SendMessage(length) < 0) {
    CloseVanConnection();
    return -1;
  }
  if (s_.m_VanMode == kModeSeed) AwaitReceipt();
  s_.ResetSession();
  work_.fill(0);
  const int r = link_.ReceiveData(work_);
  if (r < 0) {
    CloseVanConnection();
    return -1;
  }
  return ForwardReply(r);
}

std::int16_t VanRelay::ForwardReply(int length) {
  switch (ClassifyReply(work_.data(), length)) {
    case ReplyKind::kEnquiry: Write(&kEnq, 1); return 1;
    case ReplyKind::kAskAgain: Write(&kNak, 1); return 0;
    case ReplyKind::kEndOfExchange:
      Write(work_.data(), kDleForwarded);  // the connection stays open
      return -1;
    case ReplyKind::kData: break;
  }
  if (s_.m_VanMode == kModePlain) {
    Write(work_.data(), length);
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
  const int plain = SeedDecrypt(work_.data(), work_.data(), length, m_SeedRoundKey);
  if (plain < 0) return false;
  Write(work_.data(), plain);
  return true;
}

std::int16_t VanRelay::RelayAck(const char* batch_text) {
  if (link_.SendText(batch_text) == 0) {
    const std::string answer = link_.ReceiveText();
    Write(reinterpret_cast<const std::uint8_t*>(answer.data()), static_cast<int>(answer.size()));
  }
  CloseVanConnection();
  return 1;
}

std::int16_t VanRelay::RelayNak(const char* batch_text) {
  if (link_.SendText(batch_text) < 0) return -1;
  work_.fill(0);
  const int r = link_.ReceiveData(work_);
  if (r < 0) return -2;
  if (work_[0] == kEnq) {
    Write(&kEnq, 1);
    return 1;
  }
  if (s_.m_VanMode == kModePlain) {
    Write(work_.data(), r);
    return 1;
  }
  // A repeated reply that does not decrypt is as unusable as one never read.
  return WriteDecrypted(r) ? 1 : -2;
}

void VanRelay::CloseVanConnection() {
  link_.Close();
  s_.ResetSession();
  ClearSessionKey();
}

}  // namespace varnik

/*
 * Turns the configured hexadecimal text into key bytes, two digits to a byte.
 */
#include "core/signature_key.h"

namespace quillo {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ParseSignatureKey(std::string_view text, DesKey& key) {
  if (text.size() != kSignatureKeyDigits) return false;
  // Built in a local, so a bad digit halfway through leaves the caller's `key` as it was.
  DesKey parsed{};
  for (std::size_t i = 0; i < kDesKeyBytes; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  key = parsed;
  return true;
}

}  // namespace quillo

#include "engines/van_rules.h"

#include <cstdio>
#include <cstring>

#include "core/frame.h"

namespace varnik {
namespace {

constexpr int kAddressChars = 12;
constexpr int kPortOffset = 12;
constexpr int kPortChars = 5;
constexpr int kShortReply = 20;

bool IsBlank(std::uint8_t c) { return c == ' '; }

}  // namespace

VanDestination ConvertDestination(const std::uint8_t* text, int length) {
  VanDestination d;
  if (text == nullptr || length < 0) length = 0;
  const auto at = [&](int i) -> std::uint8_t { return i < length ? text[i] : 0; };
  std::size_t out = 0;
  constexpr int kGroups = kAddressChars / 3;
  for (int group = 0; group < kGroups; ++group) {
    bool kept = false;
    for (int k = 0; k < 3; ++k) {
      const std::uint8_t c = at(group * 3 + k);
      if (IsBlank(c) || c == 0) {
        group = kGroups;  // the address ends here
        break;
      }
      if (k < 2 && c == '0' && !kept) continue;
      kept = true;
      d.address[out++] = static_cast<char>(c);
      if (k == 2 && group < kGroups - 1) d.address[out++] = '.';
    }
  }
  int i = kPortOffset;
  const int end = kPortOffset + kPortChars;
  while (i < end && IsBlank(at(i))) ++i;
  for (; i < end && at(i) >= '0' && at(i) <= '9'; ++i) d.port = d.port * 10 + (at(i) - '0');
  return d;
}

ReplyKind ClassifyReply(const std::uint8_t* reply, int length) {
  if (reply == nullptr || length < 1 || length >= kShortReply) return ReplyKind::kData;
  switch (reply[0]) {
    case kEnq: return ReplyKind::kEnquiry;
    case kNak: return ReplyKind::kAskAgain;
    case kDle: return ReplyKind::kEndOfExchange;
    default: return ReplyKind::kData;
  }
}

bool FormatLengthPrefix(int length, std::uint8_t* out) {
  if (length < 0 || length > 9999) return false;
  char digits[12];
  std::snprintf(digits, sizeof digits, "%04d", length);
  std::memcpy(out, digits, kLengthPrefixBytes);
  return true;
}

bool IsUnconfirmedCode(const std::uint8_t* message) {
  const char a = static_cast<char>(message[1]);
  const char b = static_cast<char>(message[2]);
  return (a == 'N' && b == 'I') || (a == 'S' && b == 'C') || (a == 'C' && b == 'U');
}

}  // namespace varnik

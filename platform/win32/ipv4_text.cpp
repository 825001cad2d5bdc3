// Dotted IPv4 addresses read and written as inet_addr and inet_ntoa do,
// without their quirks: Winsock offers no inet_aton, and its inet_addr
// cannot tell 255.255.255.255 from a bad text.
#include "win32/ipv4_text.h"

#include <cstdint>
#include <cstdio>

namespace platform::win32 {
namespace {

bool IsBlankOrEnd(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

// The inet_aton grammar: one to four parts separated by dots, each decimal,
// octal (a leading 0) or hexadecimal (0x); the last part fills the bytes
// the others left. A blank or the end of the text ends the address.
bool ParseDotted(const char* text, std::uint32_t& host_order) {
  if (text == nullptr) return false;
  std::uint32_t parts[4] = {};
  int count = 0;
  const char* p = text;
  for (;;) {
    if (DigitValue(*p, 10) < 0) return false;  // every part starts with a digit
    int base = 10;
    if (*p == '0') {
      base = 8;
      ++p;
      if (*p == 'x' || *p == 'X') {
        base = 16;
        ++p;
        if (DigitValue(*p, 16) < 0) return false;
      }
    }
    std::uint64_t value = 0;
    for (int digit = DigitValue(*p, base); digit >= 0; digit = DigitValue(*p, base)) {
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
      if (value > 0xFFFFFFFFu) return false;
      ++p;
    }
    if (count == 4) return false;
    parts[count++] = static_cast<std::uint32_t>(value);
    if (*p == '.') {
      ++p;
      continue;
    }
    if (!IsBlankOrEnd(*p)) return false;
    break;
  }
  std::uint32_t address = 0;
  switch (count) {
    case 1: address = parts[0]; break;
    case 2:
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return false;
      address = (parts[0] << 24) | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return false;
      address = (parts[0] << 24) | (parts[1] << 16) | parts[2];
      break;
    default:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF) return false;
      address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
      break;
  }
  host_order = address;
  return true;
}

bool FormatDotted(std::uint32_t host_order, char* out, std::size_t capacity) {
  if (out == nullptr || capacity < 16) return false;
  std::snprintf(out, capacity, "%u.%u.%u.%u", (host_order >> 24) & 0xFFu, (host_order >> 16) & 0xFFu,
                (host_order >> 8) & 0xFFu, host_order & 0xFFu);
  return true;
}

}  // namespace platform::win32

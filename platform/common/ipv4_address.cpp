// Dotted IPv4 addresses read and written as inet_aton and inet_ntoa do, on
// every system alike, and the sockets' address functions built on them.
#include "common/ipv4_address.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"

namespace platform {
namespace common {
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

std::uint32_t NetworkOrder32(std::uint32_t host_order) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(host_order >> 24), static_cast<unsigned char>(host_order >> 16),
      static_cast<unsigned char>(host_order >> 8), static_cast<unsigned char>(host_order)};
  std::uint32_t network_order = 0;
  std::memcpy(&network_order, bytes, sizeof network_order);
  return network_order;
}

std::uint16_t NetworkOrder16(std::uint16_t host_order) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(host_order >> 8),
                                  static_cast<unsigned char>(host_order)};
  std::uint16_t network_order = 0;
  std::memcpy(&network_order, bytes, sizeof network_order);
  return network_order;
}

std::uint32_t HostOrder32(std::uint32_t network_order) {
  unsigned char bytes[4];
  std::memcpy(bytes, &network_order, sizeof bytes);
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::size_t AddressTexts(const char* const* list, std::array<Ipv4Text16, kMaxHostAddresses>& out) {
  std::size_t count = 0;
  for (const char* const* p = list; *p != nullptr && count < out.size(); ++p) {
    std::uint32_t address = 0;
    std::memcpy(&address, *p, sizeof address);
    out[count].fill('\0');
    if (FormatIpv4Address(address, out[count].data(), out[count].size())) ++count;
  }
  return count;
}

}  // namespace common

bool ParseIpv4Address(const char* text, std::uint32_t& address) {
  std::uint32_t host = 0;
  if (!common::ParseDotted(text, host)) return false;
  address = common::NetworkOrder32(host);
  return true;
}

bool FormatIpv4Address(std::uint32_t address, char* out, std::size_t capacity) {
  return common::FormatDotted(common::HostOrder32(address), out, capacity);
}

Ipv4SocketAddress MakeIpv4SocketAddress(const char* text, std::uint16_t port) {
  Ipv4SocketAddress result;
  result.port = common::NetworkOrder16(port);
  // A text that is no address gives INADDR_NONE, as inet_addr does.
  if (!ParseIpv4Address(text, result.address)) result.address = 0xFFFFFFFFu;
  return result;
}

bool LocalAddressToward(const Ipv4SocketAddress& to, Ipv4Text16& out) {
  out.fill('\0');
  // A port for the route lookup when the peer's is 0 (the discard port).
  std::uint32_t local = 0;
  return common::RouteSource(to.address, to.port != 0 ? to.port : common::NetworkOrder16(9), local) &&
         FormatIpv4Address(local, out.data(), out.size());
}

}  // namespace platform

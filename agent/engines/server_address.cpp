#include "engines/server_address.h"

#include <array>
#include <cstdint>

#include "platform/tcp_socket.h"

namespace varnik {

std::string_view ServerAddress(std::string_view settings_text) {
  std::string_view address = settings_text.substr(0, settings_text.find('\0'));
  while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
  // The sockets' reader takes a NUL-ended text. One longer than any
  // spelling of an address is passed on as it is (the dial refuses it).
  std::array<char, 32> text{};
  if (address.empty() || address.size() >= text.size()) return address;
  address.copy(text.data(), address.size());
  std::uint32_t value = 0;
  if (platform::ParseIpv4Address(text.data(), value) && value == 0) return {};
  return address;
}

}  // namespace varnik

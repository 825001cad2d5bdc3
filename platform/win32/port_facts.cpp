#include "platform/port_facts.h"

#include <windows.h>

#include <array>

namespace platform {

PortFacts LookAtPort(std::string_view port_name) {
  PortFacts facts;
  const std::string name(port_name);
  std::array<char, 512> target{};
  // The port's DOS name leads to its device (\Device\Serial2); no port of
  // that name, no device. Opening it would be the only way to learn more,
  // and a port the agent holds is never opened here.
  if (::QueryDosDeviceA(name.c_str(), target.data(), static_cast<DWORD>(target.size())) == 0) return facts;
  facts.device = target.data();
  facts.present = true;
  facts.serial_device = true;
  // Serial ports carry no access list of their own that a user could lack.
  facts.may_open = true;
  facts.holders_known = false;
  return facts;
}

}  // namespace platform

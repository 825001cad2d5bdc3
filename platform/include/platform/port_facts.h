// What a diagnosis needs to know of a serial port without opening it: the
// device behind the name, whether this user may open it, and who holds it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/path_facts.h"

namespace platform {

struct PortHolder {
  long pid = 0;
  std::string name;  // the program's name
};

struct PortFacts {
  // Linux: the device file ([SerialPorts] of the registry file, else
  // /dev/ttyS<n-1>); Windows: the device the port's name leads to.
  std::string device;
  bool present = false;        // the device is there
  bool serial_device = false;  // a character device (not a file or folder)
  bool may_open = false;       // this user may open it for reading and writing
  // Other processes that hold it open, when the system lets us see them.
  bool holders_known = false;
  std::vector<PortHolder> holders;
};

PortFacts LookAtPort(std::string_view port_name);

}  // namespace platform

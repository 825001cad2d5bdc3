// The system registry file of the Linux build, and the serial ports it maps.
// Windows reads the registry itself and opens "COMn" by its name, so neither
// has a Windows counterpart.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

// The registry file in use: $RURIVO_D1_REGISTRY when set and not empty,
// else /etc/rurivo_d1/registry.ini.
std::string RegistryFilePath();

// The device that the serial port named `port_name` ("COM3") stands for: the
// [SerialPorts] section of the registry file (COM3=/dev/ttyUSB0), else
// /dev/ttyS<n-1> for COMn. A name that is not COMn is returned as it is.
std::string SerialDevicePath(std::string_view port_name);

}  // namespace platform::posix

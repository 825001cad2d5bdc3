// The system registry file of the Linux build, and the serial ports it maps.
// Windows reads the registry itself and opens "COMn" by its name, so neither
// has a Windows counterpart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_edit.h"

namespace platform::posix {

// The registry file in use: $RURIVO_D1_REGISTRY when set and not empty,
// else /etc/rurivo_d1/registry.ini.
std::string RegistryFilePath();

// The device that the serial port named `port_name` ("COM3") stands for: the
// [SerialPorts] section of the registry file (COM3=/dev/ttyUSB0), else
// /dev/ttyS<n-1> for COMn. A name that is not COMn is returned as it is.
std::string SerialDevicePath(std::string_view port_name);

// The registry file's own edit, over its text in memory (the fuzz target
// drives it). The changes' texts are UTF-8, as the file holds them.
//
// Whether the file can hold the change's key path, value name and value.
bool IsValidRegistryChange(const RegistryEdit::Change& change);
// `content` after the changes, each valid, in order: what Apply writes.
std::string EditedRegistryText(const std::string& content, const std::vector<RegistryEdit::Change>& changes);

}  // namespace platform::posix

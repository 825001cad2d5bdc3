// The terminal's serial line as the engines write to it (the shell plugs in
// the terminal port; tests a recording fake).
#pragma once

#include <cstdint>

namespace varnik {

class ITerminalWriter {
 public:
  virtual ~ITerminalWriter() = default;
  virtual int Write(const std::uint8_t* bytes, int count) = 0;
  // Drops what waits to be sent or read on the device.
  virtual void Purge() = 0;
};

}  // namespace varnik

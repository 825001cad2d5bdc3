// A serial device held exclusively, with the terminal's line settings, and
// the blocking wait that the port's watch thread runs on. Windows realises it
// with overlapped I/O and WaitCommEvent; Linux with termios and poll().
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

enum class SerialWait {
  kInput,       // bytes are waiting to be read
  kCancelled,   // CancelWait was called (the port is closing)
  kDeviceGone,  // the line hung up or the device disappeared
};

class ISerialDevice {
 public:
  virtual ~ISerialDevice() = default;

  // Opens the device behind `port_name` ("COM3") for exclusive use, reading
  // and writing; sets raw 8N1 at `baud` with no flow control, reads that
  // return at once with what has arrived, and discards anything pending,
  // also a CancelWait left over from the last opening. False (nothing left
  // open, last_error() set) when the device is missing, held by someone
  // else, or refuses the settings.
  virtual bool Open(std::string_view port_name, std::uint32_t baud) = 0;
  // Discards what is pending and releases the device. Safe when closed.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Writes all `count` bytes and waits until they have been sent. Returns the
  // number written; fewer (0 when nothing went) on failure.
  virtual int Write(const std::uint8_t* bytes, int count) = 0;
  // Reads what is waiting, at most `capacity` bytes, without waiting.
  virtual int ReadAvailable(std::uint8_t* buffer, int capacity) = 0;
  // Drops everything waiting to be read (writes have always completed).
  virtual void Purge() = 0;

  // The watch thread's side, one watch at a time between Open and Close.
  // BeginWatch prepares the thread's wake-up (false when that fails);
  // WaitForInput blocks until input, CancelWait or the device's end;
  // EndWatch ends the watch. CancelWait may be called from any thread at any
  // time while the device object exists, also before BeginWatch (the next
  // wait then returns at once) and after EndWatch: the wake-up is released
  // only with the device object, so a late CancelWait never reaches a
  // descriptor that was reused in between.
  virtual bool BeginWatch() = 0;
  virtual SerialWait WaitForInput() = 0;
  virtual void CancelWait() = 0;
  virtual void EndWatch() = 0;

  // The OS error of the last failure (errno on Linux).
  virtual int last_error() const = 0;
};

// A device of the platform's kind (termios on Linux).
std::unique_ptr<ISerialDevice> CreateSerialDevice();

}  // namespace platform

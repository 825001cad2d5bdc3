// Tells the main loop when the device behind a serial port's name may have
// come back: a USB adapter plugged in again, a link to a line made anew. On
// Linux the device's folder is watched with inotify; nothing is polled.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/main_loop.h"

namespace platform {

class DeviceWatch {
 public:
  DeviceWatch();
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // Watches for the device of `port_name` ("COM3"): `on_change` runs on the
  // loop's thread after the device's name appears, is replaced or changes
  // in its folder. A watch already running is stopped first. False when the
  // folder cannot be watched (it does not exist, no watches left): the
  // caller then relies on trying again from a timer.
  bool Start(std::string_view port_name, IMainLoop& loop, std::function<void()> on_change);
  // Safe when not watching; never from inside `on_change` (defer it, for
  // example to a timer).
  void Stop();
  bool watching() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace platform

// A terminal line that went away (the USB adapter pulled out): the request
// that would wait for it ends, and the port is opened again when the device
// comes back. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/log_writer.h"
#include "core/terminal_session.h"
#include "core/van_relay_port.h"
#include "engines/pos_channel.h"
#include "link/terminal_port.h"
#include "platform/device_watch.h"
#include "platform/main_loop.h"

namespace varnik {

class LineLoss {
 public:
  // How often a lost line's device is tried again when nothing announced it.
  static constexpr std::uint32_t kReopenRetryMs = 2000;

  LineLoss(CTerminalPort& port, TerminalSession& session, PosChannel& channel, IVanRelay& relay,
           ILogWriter& log);
  LineLoss(const LineLoss&) = delete;
  LineLoss& operator=(const LineLoss&) = delete;

  // The loop the reopening's timers and the device's watch run on (null:
  // none yet, and a lost line is not reopened).
  void SetLoop(platform::IMainLoop* loop) { m_Loop = loop; }
  // The watch thread's notice that the device went away (kWmLineLost).
  void OnLineLost(std::uint64_t wparam, std::int64_t lparam);
  // A request that would wait for a line that is gone ends at once, as a
  // cancel ends it, instead of waiting for good.
  void EndRequestOnLostLine();
  void StopReopening();
  // The port initialisation decides anew which port is the terminal's: the
  // lost line is forgotten.
  void Forget();
  // True from a lost line until the port is open again.
  bool line_lost() const { return m_LineLost; }

 private:
  void WatchForDevice();
  void TryReopen();

  CTerminalPort& m_Port;
  TerminalSession& m_Session;
  PosChannel& m_Channel;
  IVanRelay& m_Relay;
  ILogWriter& m_Log;
  platform::IMainLoop* m_Loop = nullptr;
  bool m_LineLost = false;
  std::string m_LostPort;
  std::uint16_t m_LostPortId = 0;
  platform::DeviceWatch m_DeviceWatch;
  platform::IMainLoop::TimerId m_ReopenTimer = 0;
};

}  // namespace varnik

#include "shell/line_loss.h"

#include "shell/port_initializer.h"

namespace varnik {

LineLoss::LineLoss(CTerminalPort& port, TerminalSession& session, PosChannel& channel, IVanRelay& relay,
                   ILogWriter& log)
    : m_Port(port), m_Session(session), m_Channel(channel), m_Relay(relay), m_Log(log) {}

void LineLoss::EndRequestOnLostLine() {
  if (m_LineLost && m_Session.pos().pos_active() == 1) m_Channel.EndAsCancelled();
}

void LineLoss::OnLineLost(std::uint64_t wparam, std::int64_t lparam) {
  // A notice about an earlier opening, or a port that is open again, is old.
  if (static_cast<std::uint32_t>(lparam) != m_Port.opening() || m_Port.IsOpen() || m_LineLost) return;
  m_LineLost = true;
  m_LostPort = m_Port.PortName();
  m_LostPortId = static_cast<std::uint16_t>(wparam);
  m_Log.WriteLog(m_LostPort + ": the terminal's line is gone; it is opened again when the device comes back");
  // The pending request ends as a cancel ends it; a network transaction of
  // the terminal's ends with its connection.
  if (m_Session.pos().pos_active() == 1) {
    m_Channel.EndAsCancelled();
  } else {
    m_Relay.CloseVanConnection();
  }
  m_Port.Close();
  WatchForDevice();
}

// The device's folder wakes us when it comes back; a slow timer covers a
// device that comes back without a change there (or a folder that cannot be
// watched). Neither spins.
void LineLoss::WatchForDevice() {
  if (m_Loop == nullptr) return;
  if (!m_DeviceWatch.watching()) {
    m_DeviceWatch.Start(m_LostPort, *m_Loop, [this] {
      // Opened from a timer, not from inside the watch's own handler.
      m_Loop->StopTimer(m_ReopenTimer);
      m_ReopenTimer = m_Loop->StartTimer(0, [this] { TryReopen(); });
    });
  }
  m_Loop->StopTimer(m_ReopenTimer);
  m_ReopenTimer = m_Loop->StartTimer(kReopenRetryMs, [this] { TryReopen(); });
}

void LineLoss::TryReopen() {
  m_ReopenTimer = 0;
  if (!m_LineLost) return;
  if (m_Port.Open(m_LostPort, kTerminalSpeed, m_LostPortId, 1) != 1) {
    WatchForDevice();
    return;
  }
  StopReopening();
  m_LineLost = false;
  m_Log.WriteLog(m_LostPort + ": the terminal's line is back");
}

void LineLoss::StopReopening() {
  m_DeviceWatch.Stop();
  if (m_Loop != nullptr) m_Loop->StopTimer(m_ReopenTimer);
  m_ReopenTimer = 0;
}

void LineLoss::Forget() {
  StopReopening();
  m_LineLost = false;
}

}  // namespace varnik

#include "link/terminal_port.h"

#include <array>
#include <system_error>

#include "platform/clock.h"
#include "platform/process.h"
#include "rurivo/shared.h"

namespace varnik {

CTerminalPort::CTerminalPort(std::unique_ptr<platform::ISerialDevice> device, platform::INotifier& notifier)
    : m_Handle(std::move(device)), m_Notifier(notifier) {}

CTerminalPort::~CTerminalPort() { Close(); }

void CTerminalPort::SetNotifyTarget(platform::IMessagePoster* target) { m_NotifyTarget.store(target); }

int CTerminalPort::Open(std::string_view name, std::uint32_t speed, std::uint16_t port_number,
                        int start_flag) {
  Close();  // never two devices at once
  m_PortId = port_number;
  ++m_Opening;
  m_Running.store(0);
  m_DeviceGone.store(false);
  m_PortName.assign(name);
  if (!m_Handle->Open(name, speed)) return 0;
  if (start_flag == 1) {
    m_Running.store(1);
    m_WatchActive.store(true);
    try {
      m_WatchThread = std::thread(&CTerminalPort::ThreadWatchComm, this);
    } catch (const std::system_error&) {
      m_WatchActive.store(false);
      Close();
      return 0;
    }
  }
  return 1;
}

void CTerminalPort::Close() {
  StopWatchThread();
  m_Handle->Close();
}

// Close waits for the watch thread to end before the device is released, so
// the thread never reads a descriptor that was closed (or reused by the next
// Open), and a thread of an earlier opening can never see the next one's
// m_Running.
void CTerminalPort::StopWatchThread() {
  m_Running.store(0);
  m_Handle->CancelWait();
  if (m_WatchThread.joinable()) m_WatchThread.join();
}

int CTerminalPort::Write(const std::uint8_t* bytes, int count) {
  if (!m_Handle->IsOpen()) return 0;
  return m_Handle->Write(bytes, count);
}

int CTerminalPort::ReadAvailable(std::uint8_t* buffer, int count) {
  if (!m_Handle->IsOpen()) return 0;
  return m_Handle->ReadAvailable(buffer, count);
}

void CTerminalPort::Purge() {
  if (m_Handle->IsOpen()) m_Handle->Purge();
}

bool CTerminalPort::IsOpen() const { return m_Handle->IsOpen() && !m_DeviceGone.load(); }

void CTerminalPort::CheckProbeAnswer() {
  std::array<std::uint8_t, 4> answer{};
  const int held = m_QueueRead.Count();
  const int take = held < 4 ? held : 4;
  for (int i = 0; i < take; ++i) {
    if (m_QueueRead.Get(answer[static_cast<std::size_t>(i)]) == 0) break;
  }
  m_ProbeState.store(answer[0] == 0x40 ? kProbeAnswered : kProbeIdle);
  // The port initialisation waits for this judgement.
  platform::WakeSleepers(m_ProbeState);
}

void CTerminalPort::Notify(std::string_view text) { m_Notifier.ShowMessage(text, rurivo::kAgentWindowTitle); }

void CTerminalPort::ThreadWatchComm() {
  platform::NameThisThread("varnik-watch");
  if (!m_Handle->BeginWatch()) {
    std::string message = "Error while creating ThreadWatchComm, ";
    message += m_PortName;
    Notify(message);
    m_WatchActive.store(false);
    return;
  }
  std::array<std::uint8_t, kWatchReadBytes> chunk{};
  while (m_Running.load() == 1) {
    const platform::SerialWait woke = m_Handle->WaitForInput();
    if (woke == platform::SerialWait::kCancelled) continue;
    if (woke == platform::SerialWait::kDeviceGone) {
      // Unplugged, or the other end of the line closed: the port now
      // reports itself closed, writes fail, and the view is told once.
      m_DeviceGone.store(true);
      if (platform::IMessagePoster* target = m_NotifyTarget.load()) {
        target->Post({kWmLineLost, m_PortId, static_cast<std::int64_t>(m_Opening)});
      }
      break;
    }
    for (;;) {
      const int got = m_Handle->ReadAvailable(chunk.data(), kWatchReadBytes);
      if (got <= 0) break;
      if (!m_QueueRead.PutAll(chunk.data(), got)) Notify("m_QueueRead FULL!");
    }
    if (m_ProbeState.load() == kProbeRunning) {
      CheckProbeAnswer();
    } else if (platform::IMessagePoster* target = m_NotifyTarget.load()) {
      target->Post({rurivo::kWmTerminalData, m_PortId, 0});
    }
  }
  m_Handle->EndWatch();
  m_WatchActive.store(false);
}

}  // namespace varnik

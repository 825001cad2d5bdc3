// The serial port of the card terminal: opening it with the terminal's line
// settings, writing to it, and the watch thread that moves received bytes
// into the receive queue and tells the main loop, one notification per burst.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "link/receive_queue.h"
#include "platform/message_queue.h"
#include "platform/notifier.h"
#include "platform/serial_device.h"
#include "rurivo/shared.h"

namespace varnik {

// Posted by the watch thread when the device has gone away (unplugged, the
// far end of the line closed): wParam the port number, lParam the opening it
// belongs to (see CTerminalPort::opening()), so a late notice about an
// earlier opening is known for what it is.
inline constexpr std::uint32_t kWmLineLost = rurivo::kWmUser + 2;

// Values of m_ProbeState.
enum ProbeState : int {
  kProbeIdle = 0,      // no probe, or the probe was not answered
  kProbeRunning = 1,   // a probe waits for its answer
  kProbeAnswered = 2,  // the terminal answered with '@'
};

class CTerminalPort {
 public:
  static constexpr int kWatchReadBytes = 2048;

  CTerminalPort(std::unique_ptr<platform::ISerialDevice> device, platform::INotifier& notifier);
  ~CTerminalPort();
  CTerminalPort(const CTerminalPort&) = delete;
  CTerminalPort& operator=(const CTerminalPort&) = delete;

  // Where the watch thread posts its notifications (the view's window). Until
  // it is set, notifications are lost and their bytes wait in the queue.
  void SetNotifyTarget(platform::IMessagePoster* target);

  // 1 opened and set up; 0 failed with nothing left open. A start flag of 1
  // also starts the watch thread; any other value leaves the port unwatched.
  int Open(std::string_view name, std::uint32_t speed, std::uint16_t port_number, int start_flag);
  // Stops the watch thread (waking it from its wait), discards what is
  // pending and releases the device.
  void Close();
  int Write(const std::uint8_t* bytes, int count);
  int ReadAvailable(std::uint8_t* buffer, int count);
  void Purge();
  // On the watch thread while a probe runs: takes up to four bytes and
  // decides whether they answer the probe.
  void CheckProbeAnswer();

  // Open, and the device has not gone away since.
  bool IsOpen() const;
  // A watch thread is running.
  bool IsWatched() const { return m_WatchActive.load(); }
  const std::string& PortName() const { return m_PortName; }
  std::uint16_t PortId() const { return m_PortId; }
  // Counts the openings; the line-lost notice carries the one it is about.
  std::uint32_t opening() const { return m_Opening; }
  int LastError() const { return m_Handle->last_error(); }

  CReceiveQueue m_QueueRead;
  std::atomic<int> m_ProbeState{kProbeIdle};

 private:
  void ThreadWatchComm();
  void StopWatchThread();
  void Notify(std::string_view text);

  std::unique_ptr<platform::ISerialDevice> m_Handle;
  platform::INotifier& m_Notifier;
  std::string m_PortName;
  std::atomic<int> m_Running{0};
  std::thread m_WatchThread;
  std::atomic<bool> m_WatchActive{false};
  std::atomic<bool> m_DeviceGone{false};
  std::uint16_t m_PortId = 0;
  std::uint32_t m_Opening = 0;
  std::atomic<platform::IMessagePoster*> m_NotifyTarget{nullptr};
};

}  // namespace varnik

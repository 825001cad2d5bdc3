// The port initialisation: looks for the terminal on COM1 to COM9 with the
// probe "***", opens the port that answers '@' (and saves it as the
// configured port), or else the configured port, or else tells the user
// which ports can be opened at all; then starts the NMS reporter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/settings_port.h"
#include "core/terminal_session.h"
#include "link/terminal_port.h"
#include "network/nms_reporter.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "stores/settings_store.h"

namespace varnik {

inline constexpr int kFirstProbedPort = 1;
inline constexpr int kLastProbedPort = 9;  // 10 and above are never probed nor listed
inline constexpr std::uint32_t kTerminalSpeed = 115200;
inline constexpr std::uint32_t kProbeAnswerSeconds = 2;
inline constexpr std::uint32_t kProbePollMs = 50;
inline constexpr std::uint32_t kSilentPortPauseMs = 300;
inline constexpr std::uint32_t kListedPortPauseMs = 200;

// The port report is put together in a fixed buffer; its pieces and nine
// port lines fit with room to spare.
inline constexpr std::size_t kPortReportBytes = 2048;

// How a port initialisation ended, for whoever shows the user its progress.
enum class PortInitOutcome {
  kNotConfigured,   // port number 0: nothing was looked for
  kFound,           // the terminal answered on the port, which is saved
  kConfiguredOpen,  // nobody answered; the configured port is open
  kNoPort,          // nobody answered and the configured port cannot be opened
};

// Told when the search for the terminal starts and how it ended (after its
// message boxes). Main thread.
class IPortInitProgress {
 public:
  virtual ~IPortInitProgress() = default;
  virtual void OnSearchStarted() = 0;
  // `port` is the port found or configured.
  virtual void OnSearchEnded(PortInitOutcome outcome, int port) = 0;
};

class PortInitializer {
 public:
  PortInitializer(CTerminalPort& port, Settings& settings, ISettingsStore& store, TerminalSession& session,
                  platform::IClock& clock, platform::INotifier& notifier, NmsReporter& reporter,
                  int& nms_started);

  // The "Port Init" button (command 1000), the end of the view's
  // construction and the Configure command. Blocks the main thread for the
  // whole probe.
  void OnPortInit();
  // Waits up to 2 seconds, looking every 50 ms, for the watch thread to judge
  // the probe's answer; m_ProbeState is then 2 (answered) or 0.
  void WaitProbeAnswer();
  // Who is told of the search (null: nobody).
  void SetProgress(IPortInitProgress* progress) { m_Progress = progress; }

 private:
  void Ended(PortInitOutcome outcome, int port);

  bool Probe();
  void ReportOpenablePorts();
  void StartReporter();

  CTerminalPort& m_Port;
  Settings& m_Settings;
  ISettingsStore& m_Store;
  TerminalSession& m_Session;
  platform::IClock& m_Clock;
  platform::INotifier& m_Notifier;
  NmsReporter& m_Reporter;
  int& m_NmsStarted;
  // When the wait for the probe's answer began. (The session's m_WaitStart
  // belongs to the transaction machine; nothing reads this one but the
  // probe.)
  std::uint32_t m_ProbeWaitStart = 0;
  IPortInitProgress* m_Progress = nullptr;
};

}  // namespace varnik

// The port initialisation: looks for the terminal on COM1 to COM9 with the
// probe "***", opens the port that answers '@' (and saves it as the
// configured port), or else the configured port, or else tells the user
// which ports can be opened at all; then starts the NMS reporter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/log_writer.h"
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

// What one port said to the probe.
enum class PortProbeResult {
  kNotOpened,  // the port cannot be opened
  kSilent,     // it opened, but nothing answered '@' within 2 seconds
  kAnswered,   // the terminal answered '@'
};

// Opens COM`number` at 115200 with the watch thread, writes the probe and
// waits for its answer. Answered: the port is left open and watched, the
// answer's bytes dropped; otherwise it is closed again. The port
// initialisation and varnik-doctor probe with this one sequence.
PortProbeResult ProbeTerminalPort(CTerminalPort& port, platform::IClock& clock, int number);
// Waits up to 2 seconds, looking every 50 ms, for the watch thread to judge
// the probe's answer; m_ProbeState is then 2 (answered) or 0.
void WaitProbeAnswer(CTerminalPort& port, platform::IClock& clock);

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
  // The same wait, on this initialisation's port and clock.
  void WaitProbeAnswer() { varnik::WaitProbeAnswer(m_Port, m_Clock); }
  // Who is told of the search (null: nobody).
  void SetProgress(IPortInitProgress* progress) { m_Progress = progress; }
  // Where the port that answered is noted (null: nowhere), so that today's
  // log shows when the terminal last answered the probe.
  void SetLog(ILogWriter* log) { m_Log = log; }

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
  IPortInitProgress* m_Progress = nullptr;
  ILogWriter* m_Log = nullptr;
};

}  // namespace varnik

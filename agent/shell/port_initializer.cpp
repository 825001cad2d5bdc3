#include "shell/port_initializer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/frame.h"
#include "core/notify.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {
namespace {

// The port report, gathered piece by piece in a fixed buffer. A piece that
// does not fit is left out whole, so the text never runs past the buffer.
class PortReport {
 public:
  void Append(std::string_view piece) {
    if (piece.size() > m_Text.size() - m_Length) return;
    std::memcpy(m_Text.data() + m_Length, piece.data(), piece.size());
    m_Length += piece.size();
  }
  // The piece with its placeholder ("%s", "%d") replaced by `value`.
  void AppendWith(std::string_view piece, std::string_view placeholder, std::string_view value) {
    const std::size_t at = piece.find(placeholder);
    if (at == std::string_view::npos) {
      Append(piece);
      return;
    }
    const std::size_t rest = piece.size() - at - placeholder.size();
    if (at + value.size() + rest > m_Text.size() - m_Length) return;
    Append(piece.substr(0, at));
    Append(value);
    Append(piece.substr(at + placeholder.size()));
  }
  std::string_view text() const { return {m_Text.data(), m_Length}; }

 private:
  std::array<char, kPortReportBytes> m_Text{};
  std::size_t m_Length = 0;
};

// "COM" and the number, into `name`; false when it does not fit.
bool FormatPortName(int number, char* name, std::size_t size) {
  const int n = std::snprintf(name, size, "COM%d", number);
  return n > 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace

PortInitializer::PortInitializer(CTerminalPort& port, Settings& settings, ISettingsStore& store,
                                 TerminalSession& session, platform::IClock& clock,
                                 platform::INotifier& notifier, NmsReporter& reporter, int& nms_started)
    : m_Port(port),
      m_Settings(settings),
      m_Store(store),
      m_Session(session),
      m_Clock(clock),
      m_Notifier(notifier),
      m_Reporter(reporter),
      m_NmsStarted(nms_started) {}

void PortInitializer::Ended(PortInitOutcome outcome, int port) {
  if (m_Progress != nullptr) m_Progress->OnSearchEnded(outcome, port);
}

void PortInitializer::OnPortInit() {
  if (m_Settings.m_PortNumber == 0) {
    m_NmsStarted = 0;
    Ended(PortInitOutcome::kNotConfigured, 0);
    return;
  }
  if (m_NmsStarted == 1) {
    m_Port.Close();
    m_Reporter.Stop();
  }

  if (m_Progress != nullptr) m_Progress->OnSearchStarted();
  if (Probe()) {
    // The settings file now names the port that answered.
    m_Store.SaveSettings();
    StartReporter();
    Ended(PortInitOutcome::kFound, m_Settings.m_PortNumber);
    return;
  }

  ShowAgentMessage(m_Notifier, text::kNoTerminalAnswer);
  m_Port.m_ProbeState.store(kProbeIdle);
  m_Session.ResetSession();
  const int configured = m_Settings.m_PortNumber;
  char name[16] = {};
  if (FormatPortName(configured, name, sizeof name) &&
      m_Port.Open(name, kTerminalSpeed, static_cast<std::uint16_t>(configured), 1) == 1) {
    m_Store.LoadSettings();
    StartReporter();
    Ended(PortInitOutcome::kConfiguredOpen, configured);
    return;
  }

  // The link stays closed until the next port initialisation.
  m_NmsStarted = 0;
  ReportOpenablePorts();
  Ended(PortInitOutcome::kNoPort, configured);
}

// Leaves the port open and watched on the port that answered, or closed.
// Which device a COMn is, Open decides: the registry file's [SerialPorts]
// entry, else /dev/ttyS(n-1), so an installation orders its ports there.
bool PortInitializer::Probe() {
  m_Port.m_ProbeState.store(kProbeRunning);
  for (int i = kFirstProbedPort; i <= kLastProbedPort; ++i) {
    const PortProbeResult result = ProbeTerminalPort(m_Port, m_Clock, i);
    if (result == PortProbeResult::kNotOpened) continue;
    if (result == PortProbeResult::kAnswered) {
      m_Store.LoadSettings();
      m_Settings.m_PortNumber = i;
      if (m_Log != nullptr) m_Log->WriteLog("COM" + std::to_string(i) + ": the terminal answered the probe");
      return true;
    }
    m_Clock.Sleep(kSilentPortPauseMs);
  }
  return m_Port.m_ProbeState.load() == kProbeAnswered;
}

PortProbeResult ProbeTerminalPort(CTerminalPort& port, platform::IClock& clock, int number) {
  char name[16] = {};
  if (!FormatPortName(number, name, sizeof name) ||
      port.Open(name, kTerminalSpeed, static_cast<std::uint16_t>(number), 1) != 1) {
    return PortProbeResult::kNotOpened;
  }
  // Whatever the queue still holds is not the answer to this probe.
  port.m_QueueRead.Clear();
  port.m_ProbeState.store(kProbeRunning);
  port.Write(kProbe, static_cast<int>(sizeof kProbe));
  WaitProbeAnswer(port, clock);
  if (port.m_ProbeState.load() == kProbeAnswered) {
    // The rest of the answer is not for the view.
    port.m_QueueRead.Clear();
    return PortProbeResult::kAnswered;
  }
  port.Close();
  return PortProbeResult::kSilent;
}

void WaitProbeAnswer(CTerminalPort& port, platform::IClock& clock) {
  const std::uint32_t started = clock.TickCount();
  for (;;) {
    // The answer is looked at before any sleep: a terminal that answers at
    // once is not kept waiting for the first look.
    const int state = port.m_ProbeState.load();
    // 0: the watch thread saw an answer that is not '@'; 2: it saw '@'.
    if (state == kProbeIdle || state == kProbeAnswered) return;
    // Unsigned milliseconds, so the tick counter's wrap does no harm.
    if (clock.TickCount() - started >= kProbeAnswerSeconds * 1000u) {
      port.m_ProbeState.store(kProbeIdle);
      return;
    }
    // A look every 50 ms, or at once when the watch thread has judged.
    clock.SleepWhile(port.m_ProbeState, kProbeRunning, kProbePollMs);
  }
}

void PortInitializer::ReportOpenablePorts() {
  char configured[16] = {};
  FormatPortName(m_Settings.m_PortNumber, configured, sizeof configured);
  PortReport report;
  report.Append(text::kPortReportHead);
  report.AppendWith(text::kPortReportConfigured, "%s", configured);
  report.Append(text::kPortReportListHead);
  bool any = false;
  for (int j = kFirstProbedPort; j <= kLastProbedPort; ++j) {
    char name[16] = {};
    FormatPortName(j, name, sizeof name);
    if (m_Port.Open(name, kTerminalSpeed, static_cast<std::uint16_t>(j), 0) != 1) continue;
    char number[12] = {};
    std::snprintf(number, sizeof number, "%d", j);
    report.AppendWith(text::kPortReportListEntry, "%d", number);
    any = true;
    m_Port.Close();
    m_Clock.Sleep(kListedPortPauseMs);
  }
  if (!any) report.Append(text::kPortReportNone);
  report.Append(text::kPortReportInUseNote);
  report.Append(text::kPortReportDownloadNote);
  ShowAgentMessage(m_Notifier, report.text());
}

void PortInitializer::StartReporter() {
  // Start's result does not matter here: the flag says that a port opened
  // and the reporter was asked to run.
  m_Reporter.Start(m_Settings.m_NmsIp.data(), m_Settings.m_NmsPort, m_Settings.m_CatId.data(),
                   m_Settings.m_ShopName.data(), m_Settings.m_ShopPhone.data(), m_Settings.m_Version.data());
  m_NmsStarted = 1;
}

}  // namespace varnik

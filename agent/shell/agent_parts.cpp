#include "shell/agent_parts.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/notify.h"
#include "platform/files.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"

namespace varnik {

AgentParts::AgentParts(platform::INotifier& notifier, platform::IClock& clock,
                       std::unique_ptr<platform::ISerialDevice> device, platform::IClock* probe_clock)
    : m_Notifier(notifier),
      m_Log(clock),
      m_ViewSettings(notifier, m_Log),
      m_Port(std::move(device), notifier),
      m_Writer(m_Port),
      m_Areas(platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName)),
      m_Files(platform::InstallFolder()),
      m_Transport(m_ViewSettings.home_dir(), notifier),
      m_Relay(m_Session, m_Writer, m_ViewSettings.settings(), m_ViewSettings, m_Transport),
      m_NmsReporter(clock, m_ViewSettings.home_dir()),
      m_Reader(m_Session, m_Port.m_QueueRead, m_Writer, m_Areas, m_Files, clock, notifier),
      m_Machine(m_Session, m_Port.m_QueueRead, m_Writer, m_Areas, m_Relay, m_Reader, clock, nullptr),
      m_Channel(m_Session, m_Reader, m_Port.m_QueueRead, m_Writer, m_Areas, m_Files),
      m_PortInit(m_Port, m_ViewSettings.settings(), m_ViewSettings, m_Session,
                 probe_clock != nullptr ? *probe_clock : clock, notifier, m_NmsReporter, m_NmsStarted),
      m_LineLoss(m_Port, m_Session, m_Channel, m_Relay, m_Log),
      m_View(ViewParts{.clock = clock,
                       .settings = m_ViewSettings,
                       .port = m_Port,
                       .machine = m_Machine,
                       .channel = m_Channel,
                       .port_init = m_PortInit,
                       .nms_reporter = m_NmsReporter,
                       .nms_started = m_NmsStarted,
                       .line_loss = m_LineLoss}) {
  m_NmsStarted = 0;
  m_Session.ResetSession();
}

AgentParts::~AgentParts() { Destroy(); }

SharedAreas::Outcome AgentParts::BuildState() {
  std::array<char, kHomeDirBytes>& home_dir = m_ViewSettings.home_dir();
  EstablishHomeDir(home_dir, m_Notifier);
  std::optional<SettingsField> unsound;
  m_ViewSettings.Load(&unsound);
  m_Areas.SetLog(&m_Log);
  m_Files.SetLog(&m_Log);
  m_Channel.SetLog(&m_Log);
  m_PortInit.SetLog(&m_Log);
  // Before the agent's first write: what writers killed in the middle of a
  // write left (card data, maybe) goes now.
  RemoveLeftoverTemporaries(platform::InstallFolder(),
                            std::string_view(home_dir.data(), strnlen(home_dir.data(), home_dir.size())),
                            &m_Log);
  // The status and result files are written again for every request: each
  // replacement writes into the file the last one displaced, where nobody
  // still reads it, instead of making a new file.
  platform::ReuseDisplacedFiles(true);
  SharedAreas::Outcome areas = m_Areas.CreateSharedAreas();
  // Said once, at start-up: a record read as port 0 would leave the agent
  // without its terminal, and every POS request with it, without a word.
  // The Version is the one field the merchant never sees (the dialog keeps
  // it hidden) and the agent only carries (the NMS report has a version tag
  // of its own): one that is damaged troubles nothing, so no box sends the
  // merchant after it; the dialog's next OK writes it sound.
  if (areas.ok && unsound && *unsound != SettingsField::kVersion) ReportUnsoundSettings(*unsound);
  return areas;
}

void AgentParts::ReportUnsoundSettings(SettingsField field) {
  std::string message = UnusableRecordMessage(field);
  ShowAgentMessage(m_Notifier, message);
  // One line in the log, as the box's lines joined.
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  m_Log.WriteLog(message);
}

void AgentParts::BuildPort() { m_PortInit.OnPortInit(); }

void AgentParts::Destroy() {
  m_View.Destroy();
  m_Areas.Release();
  // The displaced files kept for reuse go with the agent.
  platform::ReuseDisplacedFiles(false);
}

}  // namespace varnik

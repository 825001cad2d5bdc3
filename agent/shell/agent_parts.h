// The agent's composition root: it owns the settings, the terminal port, the
// terminal session with its engines, the shared areas, the VAN connection,
// the NMS reporter and the view, and wires them together. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "engines/pos_channel.h"
#include "engines/pos_reply_reader.h"
#include "engines/terminal_machine.h"
#include "link/terminal_port.h"
#include "network/nms_reporter.h"
#include "network/van_relay.h"
#include "network/van_transport.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "platform/serial_device.h"
#include "shell/daily_log_writer.h"
#include "shell/line_loss.h"
#include "shell/port_initializer.h"
#include "shell/varnik_view.h"
#include "shell/view_settings.h"
#include "stores/install_folder_files.h"
#include "stores/settings_store.h"
#include "stores/shared_areas.h"

namespace varnik {

// The terminal port as the engines write to it.
class PortWriter final : public ITerminalWriter {
 public:
  explicit PortWriter(CTerminalPort& port) : m_Port(port) {}
  int Write(const std::uint8_t* bytes, int count) override { return m_Port.Write(bytes, count); }
  void Purge() override { m_Port.Purge(); }

 private:
  CTerminalPort& m_Port;
};

class AgentParts {
 public:
  // `probe_clock` times the port initialisation's pauses (null: `clock`):
  // the desktop's lets the display paint meanwhile.
  AgentParts(platform::INotifier& notifier, platform::IClock& clock,
             std::unique_ptr<platform::ISerialDevice> device, platform::IClock* probe_clock = nullptr);
  ~AgentParts();
  AgentParts(const AgentParts&) = delete;
  AgentParts& operator=(const AgentParts&) = delete;

  // The view's construction after its members, in two steps, so that the
  // tray icon can come between them: the home folder, the settings and the
  // shared areas, then the port initialisation. When the areas cannot be
  // made the outcome says so: the caller shows the message and ends the
  // agent with the error code.
  SharedAreas::Outcome BuildState();
  void BuildPort();
  // The view lets go of the window; then the answer area is unmapped and
  // closed, then the flag area.
  void Destroy();

  // Who is told how the search for the terminal goes (null: nobody).
  void SetPortInitProgress(IPortInitProgress* progress) { m_PortInit.SetProgress(progress); }
  // Who is told when the status file stops or starts taking the requests'
  // marks (null: nobody).
  void SetStatusNotice(IStatusNotice* notice) { m_Channel.SetStatusNotice(notice); }

  CVarnikView& view() { return m_View; }
  ILogWriter& log() { return m_Log; }

 private:
  // Tells the user (a box, and the log) that the settings record is not
  // sound, naming the field.
  void ReportUnsoundSettings(SettingsField field);

  platform::INotifier& m_Notifier;
  DailyLogWriter m_Log;
  ViewSettings m_ViewSettings;
  CTerminalPort m_Port;
  PortWriter m_Writer;
  TerminalSession m_Session;
  SharedAreas m_Areas;
  InstallFolderFiles m_Files;
  VanTransport m_Transport;
  VanRelay m_Relay;
  NmsReporter m_NmsReporter;
  int m_NmsStarted = 0;
  PosReplyReader m_Reader;
  TerminalMachine m_Machine;
  PosChannel m_Channel;
  PortInitializer m_PortInit;
  LineLoss m_LineLoss;
  CVarnikView m_View;
};

}  // namespace varnik

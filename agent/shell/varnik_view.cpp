/*
 * Builds the agent's parts and takes them through their stages. The constructor wires them
 * together, Build loads the settings and then sets up the areas and the port, OnInitialUpdate
 * gives the port and the machine a window to post to, and Destroy cuts that link and closes the
 * areas.
 */
#include "shell/varnik_view.h"

#include "platform/install_folder.h"
#include "rurivo/shared.h"

namespace varnik {

CVarnikView::CVarnikView(platform::INotifier& notifier, platform::IClock& clock,
                         std::unique_ptr<platform::ISerialDevice> device)
    : notifier_(notifier),
      clock_(clock),
      m_Port(std::move(device), notifier),
      writer_(m_Port),
      areas_(platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName)),
      files_(platform::InstallFolder()),
      transport_(session_, m_HomeDir, notifier),
      relay_(session_, writer_, settings_, m_HomeDir, *this, transport_, notifier),
      m_NmsReporter(clock, m_HomeDir),
      reader_(session_, m_Port.m_QueueRead, writer_, areas_, files_, clock, notifier),
      machine_(session_, m_Port.m_QueueRead, writer_, areas_, relay_, reader_, clock, nullptr),
      channel_(session_, m_Port.m_QueueRead, writer_, areas_, files_),
      port_init_(m_Port, settings_, *this, session_, clock, notifier, m_NmsReporter, m_NmsStarted) {
  m_NmsStarted = 0;
  session_.ResetSession();
}

CVarnikView::~CVarnikView() { Destroy(); }

SharedAreas::Outcome CVarnikView::Build() {
  EstablishHomeDir(m_HomeDir, notifier_);
  LoadSettings();
  SharedAreas::Outcome areas = areas_.CreateSharedAreas();
  if (!areas.ok) return areas;
  // Needs the settings loaded above: with a port number of 0 it returns without probing.
  port_init_.OnPortInit();
  return areas;
}

void CVarnikView::OnInitialUpdate(platform::IMessagePoster& window) {
  machine_.SetSelfPoster(&window);
  // The target is set before the count is looked at, so bytes arriving in between are not left
  // without a notification.
  m_Port.SetNotifyTarget(&window);
  // Bytes that came while there was no window to tell are handled now,
  // rather than when the terminal next sends something.
  if (m_Port.m_QueueRead.Count() > 0) window.Post({rurivo::kWmTerminalData, m_Port.PortId(), 0});
}

void CVarnikView::Destroy() {
  m_Port.SetNotifyTarget(nullptr);
  machine_.SetSelfPoster(nullptr);
  areas_.Release();
}

int CVarnikView::LoadSettings() {
  const int loaded = SettingsStore::LoadSettings(m_HomeDir, RecordReader::kView, settings_);
  std::lock_guard<std::mutex> guard(log_lock_);
  // Copied even when no file was read, since m_HomeDir has then changed to ".".
  log_home_ = m_HomeDir;
  return loaded;
}

int CVarnikView::WriteLog(std::string_view text) {
  std::array<char, kHomeDirBytes> home{};
  {
    // The lock covers only the copy, so a slow log write does not hold up LoadSettings.
    std::lock_guard<std::mutex> guard(log_lock_);
    home = log_home_;
  }
  return WriteDailyLog(clock_, home, text);
}

int CVarnikView::SaveSettings() { return SettingsStore::SaveSettings(m_HomeDir, settings_); }

}  // namespace varnik

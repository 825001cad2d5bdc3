// The view's settings and the home folder they are read from and saved to,
// as the port initialisation, the VAN relay and the settings commands share
// them. Main thread.
#pragma once

#include <array>
#include <optional>

#include "core/settings_port.h"
#include "platform/notifier.h"
#include "shell/daily_log_writer.h"
#include "stores/settings_store.h"

namespace varnik {

class ViewSettings final : public ISettingsStore {
 public:
  ViewSettings(platform::INotifier& notifier, DailyLogWriter& log) : m_Notifier(notifier), m_Log(log) {}
  ViewSettings(const ViewSettings&) = delete;
  ViewSettings& operator=(const ViewSettings&) = delete;

  int LoadSettings() override { return Load(nullptr); }
  // LoadSettings, also saying which field of the record read is not sound.
  // The log follows the home folder read.
  int Load(std::optional<SettingsField>* unsound);
  int SaveSettings() override;

  Settings& settings() { return m_Settings; }
  const Settings& settings() const { return m_Settings; }
  std::array<char, kHomeDirBytes>& home_dir() { return m_HomeDir; }

 private:
  platform::INotifier& m_Notifier;
  DailyLogWriter& m_Log;
  std::array<char, kHomeDirBytes> m_HomeDir{};
  Settings m_Settings;
};

}  // namespace varnik

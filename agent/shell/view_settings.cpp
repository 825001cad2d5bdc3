#include "shell/view_settings.h"

namespace varnik {

int ViewSettings::Load(std::optional<SettingsField>* unsound) {
  const int loaded = SettingsStore::LoadSettings(m_HomeDir, RecordReader::kView, m_Settings, unsound);
  m_Log.TakeHome(m_HomeDir);
  return loaded;
}

int ViewSettings::SaveSettings() { return SettingsStore::SaveSettings(m_HomeDir, m_Settings, &m_Notifier); }

}  // namespace varnik

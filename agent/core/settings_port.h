// The view's settings on disk, as the port initialisation and the VAN
// relay's configured-server connection reload and save them.
#pragma once

namespace varnik {

class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // 1 when a settings file was read into the view's settings, else 0.
  virtual int LoadSettings() = 0;
  // 1 when the view's settings were written, else 0.
  virtual int SaveSettings() = 0;
};

}  // namespace varnik

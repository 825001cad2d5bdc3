// The settings dialog (dialog 130, titled kPortSettingTitle): four tabs over the
// terminal's port and speed, the VAN server, the NMS server with the CAT-ID,
// and the merchant's name and telephone number. This class is the dialog's
// whole logic: it loads its own copy of the settings when it is built,
// fills the controls, follows the user's list and tab choices, checks the
// two port fields and saves the record on OK. It reaches the controls only
// through platform::IDialogControls; the desktop draws its template.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/dialog.h"
#include "stores/settings_store.h"

namespace varnik {

class CPortSettingDlg final : public platform::IDialogHandler {
 public:
  static constexpr int IDD = 130;

  // The controls of dialog 130.
  enum Control : int {
    kTabStrip = 1019,
    kGroupFrame = 1017,
    kPortLabel = 1020,
    kPortList = 1010,
    kSpeedLabel = 1016,
    kSpeedList = 1011,
    kAddressLabel = 1014,
    kPortNumberLabel = 1015,
    kVanAddress = 1012,
    kVanPort = 1013,
    kNmsAddress = 1027,
    kNmsPort = 1028,
    kCatIdLabel = 1021,
    kCatId = 1018,
    kShopNameLabel = 1029,
    kShopName = 1026,
    kShopPhoneLabel = 1031,
    kShopPhone = 1030,
    kVersionLabel = 1033,
    kVersion = 1032,
  };

  static constexpr int kTabCount = 4;
  static constexpr int kListedPorts = 10;  // "COM1" to "COM10"
  static constexpr std::array<std::int32_t, 7> kSpeeds{1200, 2400, 4800, 9600, 19200, 38400, 115200};
  // A port field takes what the record's six-digit field can hold.
  static constexpr int kPortFieldDigits = 6;

  // Construction: copies the view's home folder and loads the settings with
  // the dialog's reader; the list positions follow the record read.
  explicit CPortSettingDlg(const std::array<char, kHomeDirBytes>& view_home_dir);

  // The dialog's template (its controls as the resource lists them).
  static const platform::DialogTemplate& Template();
  // The controls shown on `tab`; every other control of TabbedControls() is
  // hidden there. Empty for a tab that does not exist.
  static std::span<const int> ControlsOfTab(int tab);
  // The controls the tabs show and hide (the tab strip, the group frame and
  // the two buttons always stay).
  static std::span<const int> TabbedControls();

  bool OnInitDialog(platform::IDialogControls& controls) override;
  void OnSelectionChanged(int id, platform::IDialogControls& controls) override;
  bool OnOK(platform::IDialogControls& controls) override;
  void OnCancel(platform::IDialogControls& controls) override;

  // The dialog's reader and writer of the settings record, on its own copy
  // of the home folder and the fields. When no file was read at all, the
  // writer makes the new file in the install folder if it can, else in ".".
  int LoadSettings();
  int SaveSettings();

  // The ten settings.
  std::int32_t PortNumber() const { return m_Settings.m_PortNumber; }
  std::int32_t BaudRate() const { return m_Settings.m_BaudRate; }
  const char* VanIp() const { return m_Settings.m_VanIp.data(); }
  std::int32_t VanPort() const { return m_Settings.m_VanPort; }
  const char* NmsIp() const { return m_Settings.m_NmsIp.data(); }
  std::int32_t NmsPort() const { return m_Settings.m_NmsPort; }
  const char* CatId() const { return m_Settings.m_CatId.data(); }
  const char* ShopName() const { return m_Settings.m_ShopName.data(); }
  const char* ShopPhone() const { return m_Settings.m_ShopPhone.data(); }
  const char* Version() const { return m_Settings.m_Version.data(); }
  const Settings& settings() const { return m_Settings; }

  int port_position() const { return m_PortPosition; }
  int speed_position() const { return m_SpeedPosition; }
  int current_tab() const { return m_CurrentTab; }
  const std::array<char, kHomeDirBytes>& home_dir() const { return m_HomeDir; }

 private:
  void ShowTab(platform::IDialogControls& controls) const;
  void FillControls(platform::IDialogControls& controls) const;
  // Reads the entries from the controls in their order; at the first port
  // field that holds no whole number it shows the message, gives that field
  // the focus and stops, so that it and the entries after it keep their
  // values. False then.
  bool ReadEntries(platform::IDialogControls& controls);
  bool ReadPortEntry(platform::IDialogControls& controls, int id, std::uint32_t& entry) const;
  // False, with the message and the focus on the field, when an address
  // field holds a part above 255.
  bool AddressInRange(platform::IDialogControls& controls, int id) const;

  std::array<char, kHomeDirBytes> m_HomeDir{};
  Settings m_Settings;
  bool m_Loaded = false;  // a settings file was read (or written since)
  // No record read, or a value not in a list: nothing is selected.
  int m_PortPosition = -1;
  int m_SpeedPosition = -1;
  int m_CurrentTab = 0;
  std::uint32_t m_VanPortEntry = 0;
  std::uint32_t m_NmsPortEntry = 0;
  std::array<char, 11> m_CatIdEntry{};
  std::array<char, 21> m_ShopNameEntry{};
  std::array<char, 17> m_ShopPhoneEntry{};
  std::array<char, 13> m_VersionEntry{};
};

}  // namespace varnik

// CTrayIcon: one icon in the desktop's notification area, with its tip, and
// the handling of the mouse messages its owner receives for it (a right
// click opens the tray menu, a left double click the About box). The owner,
// the main frame, forwards its notification message WM_USER+10 here.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/tray.h"

namespace varnik {

// What the record's size says on Windows (NOTIFYICONDATAA, first version).
inline constexpr std::uint32_t kNotifyIconDataSize = 88;

class CTrayIcon {
 public:
  // `tray` is the desktop's notification area; null where there is none
  // (the headless agent), as on a system too old for one.
  explicit CTrayIcon(platform::ITray* tray);
  // Removes the icon if it is still shown.
  virtual ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // Adds the icon: `owner` receives `message` with the icon's identifier
  // and the mouse message, `tip` (CP949) is cut to 63 bytes, `icon` may be
  // none. True when the icon was added.
  bool AddToTray(const platform::TrayOwner& owner, std::uint32_t message, std::string_view tip,
                 platform::IconHandle icon, std::uint32_t id);
  // Changes the icon; false when no icon is shown.
  bool SetTrayIcon(platform::IconHandle icon);
  // Loads the icon resource `resource` and changes the icon to it (to no
  // icon when it cannot be loaded).
  bool SetTrayIcon(int resource);
  // Removes the icon; false when none was shown.
  bool RemoveFromTray();
  // The notification: 1 when handled, 0 when it is not for this icon or the
  // menu cannot be loaded. The commands chosen are handled by the owner
  // before this returns.
  virtual int HandleTrayMessage(std::uint64_t wparam, std::int64_t lparam);

  // The agent's own additions: a new tip (cut to 63 bytes, never inside a
  // character), and a balloon beside the icon. False when no icon is shown.
  bool SetTrayTip(std::string_view tip);
  bool ShowBalloon(std::string_view title, std::string_view text, unsigned milliseconds);

  bool active() const { return m_bActive != 0; }
  const platform::TrayIconData& icon_data() const { return m_IconData; }

 private:
  void SetTip(std::string_view tip);
  // The tray menu's first pop-up, or false when the menu cannot be loaded.
  bool LoadSubmenu(platform::PopupMenu& submenu) const;

  platform::ITray* m_Tray;
  int m_bActive = 0;
  platform::TrayIconData m_IconData{};
};

}  // namespace varnik

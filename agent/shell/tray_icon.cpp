#include "shell/tray_icon.h"

#include "rurivo/shared.h"
#include "ui/menu_resources.h"
#include "ui/text_fit.h"

namespace varnik {

CTrayIcon::CTrayIcon(platform::ITray* tray) : m_Tray(tray) {}

CTrayIcon::~CTrayIcon() { RemoveFromTray(); }

void CTrayIcon::SetTip(std::string_view tip) { CopyFitted(tip, m_IconData.tip); }

bool CTrayIcon::AddToTray(const platform::TrayOwner& owner, std::uint32_t message, std::string_view tip,
                          platform::IconHandle icon, std::uint32_t id) {
  // No notification area at all (the system is too old for one, or there is
  // no desktop), or no owner to tell: nothing is added.
  if (m_Tray == nullptr || !owner.IsWindow()) {
    m_bActive = 0;
    return false;
  }
  m_IconData = platform::TrayIconData{};
  m_IconData.size = kNotifyIconDataSize;
  m_IconData.owner = owner;
  m_IconData.id = id;
  m_IconData.icon = icon;
  m_IconData.callback_message = message;
  m_IconData.flags = platform::kTrayFlagMessage | platform::kTrayFlagIcon | platform::kTrayFlagTip;
  SetTip(tip);
  m_bActive = m_Tray->Add(m_IconData) ? 1 : 0;
  return m_bActive != 0;
}

bool CTrayIcon::SetTrayIcon(platform::IconHandle icon) {
  if (m_bActive == 0) return false;
  m_IconData.flags = platform::kTrayFlagIcon;
  m_IconData.icon = icon;
  return m_Tray->Modify(m_IconData);
}

bool CTrayIcon::SetTrayIcon(int resource) {
  const platform::IconHandle icon = m_Tray != nullptr ? m_Tray->LoadIcon(resource) : platform::kNoIcon;
  return SetTrayIcon(icon);
}

bool CTrayIcon::RemoveFromTray() {
  if (m_bActive == 0) return false;
  m_IconData.flags = 0;
  const bool removed = m_Tray->Delete(m_IconData);
  m_bActive = 0;
  return removed;
}

bool CTrayIcon::SetTrayTip(std::string_view tip) {
  if (m_bActive == 0) return false;
  m_IconData.flags = platform::kTrayFlagTip;
  SetTip(tip);
  return m_Tray->Modify(m_IconData);
}

bool CTrayIcon::ShowBalloon(std::string_view title, std::string_view text, unsigned milliseconds) {
  if (m_bActive == 0) return false;
  return m_Tray->ShowBalloon(m_IconData, title, text, milliseconds);
}

bool CTrayIcon::LoadSubmenu(platform::PopupMenu& submenu) const {
  const MenuResource* menu = FindMenuResource(static_cast<int>(m_IconData.id));
  if (menu == nullptr || menu->submenus.empty() || menu->submenus[0].items.empty()) return false;
  submenu = menu->submenus[0];
  return true;
}

int CTrayIcon::HandleTrayMessage(std::uint64_t wparam, std::int64_t lparam) {
  if (wparam != m_IconData.id || !m_IconData.owner.IsWindow()) return 0;
  const platform::TrayOwner& owner = m_IconData.owner;
  if (lparam == platform::kWmRButtonUp) {
    platform::PopupMenu submenu;
    if (m_Tray == nullptr || !LoadSubmenu(submenu)) return 0;
    submenu.default_position = 0;  // "About...", by position
    const std::uint32_t command = m_Tray->TrackPopupMenu(owner, submenu);
    if (command != 0) owner.window->OnWindowMessage({rurivo::kWmCommand, command, 0, 0, nullptr, 0});
    // So that the pop-up closes properly when the user clicks elsewhere.
    owner.queue->Post({rurivo::kWmUser, 0, 0});
    return 1;
  }
  if (lparam == platform::kWmLButtonDblClk) {
    platform::PopupMenu submenu;
    if (!LoadSubmenu(submenu)) return 0;
    owner.window->OnWindowMessage({rurivo::kWmCommand, submenu.items[0].command, 0, 0, nullptr, 0});
    return 1;
  }
  return 1;  // any other mouse message: nothing to do
}

}  // namespace varnik

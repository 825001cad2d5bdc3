#include "ui/menu_resources.h"

#include <array>

#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {
namespace {

struct Menus {
  std::array<platform::MenuItem, 3> tray_items{{
      {text::kMenuAbout, rurivo::kCmdAbout},
      {text::kMenuConfigure, rurivo::kCmdConfigure},
      {text::kMenuExit, rurivo::kCmdExit},
  }};
  std::array<platform::PopupMenu, 1> tray{{{text::kTrayMenuCaption, tray_items, -1}}};

  // The menu bar of the main window: its item "Port Setting", then the Help
  // menu. The window is never shown, so neither is this menu.
  std::array<platform::MenuItem, 1> setting_items{{{text::kMenuPortSetting, rurivo::kCmdPortSetting}}};
  std::array<platform::MenuItem, 1> help_items{{{text::kMenuAboutVarnik, rurivo::kCmdAbout}}};
  std::array<platform::PopupMenu, 2> main{{{"", setting_items, -1}, {text::kMenuHelp, help_items, -1}}};

  std::array<MenuResource, 2> resources{{{kMainMenuResource, main}, {kTrayMenuResource, tray}}};
};

const Menus& TheMenus() {
  static const Menus menus;
  return menus;
}

}  // namespace

const MenuResource* FindMenuResource(int number) {
  for (const MenuResource& resource : TheMenus().resources) {
    if (resource.number == number) return &resource;
  }
  return nullptr;
}

}  // namespace varnik

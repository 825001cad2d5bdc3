// The agent's menu resources, as a resource file lists them: the tray menu
// 134 (one pop-up: "About...", "Configure" and the exit command) and the hidden main
// window's menu 128. Looked up by number, as LoadMenuA does.
#pragma once

#include <span>

#include "platform/tray.h"

namespace varnik {

inline constexpr int kMainMenuResource = 128;
inline constexpr int kTrayMenuResource = 134;

struct MenuResource {
  int number = 0;
  std::span<const platform::PopupMenu> submenus;
};

// The menu resource `number`, or null when the program has none.
const MenuResource* FindMenuResource(int number);

}  // namespace varnik

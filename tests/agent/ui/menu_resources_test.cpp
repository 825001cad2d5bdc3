#include "ui/menu_resources.h"

#include <gtest/gtest.h>

#include <string>

#include "rurivo/shared.h"
#include "ui_expected_texts.h"

namespace {

TEST(MenuResources, TheTrayMenuHasAboutConfigureAndExitInOrder) {
  const varnik::MenuResource* menu = varnik::FindMenuResource(134);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->submenus.size(), 1u);
  const platform::PopupMenu& popup = menu->submenus[0];
  EXPECT_EQ(popup.caption, "Varnik");
  ASSERT_EQ(popup.items.size(), 3u);
  EXPECT_EQ(popup.items[0].text, "About...");
  EXPECT_EQ(popup.items[0].command, 57664u);
  EXPECT_EQ(popup.items[1].text, "Configure");
  EXPECT_EQ(popup.items[1].command, 32772u);
  EXPECT_EQ(std::string(popup.items[2].text), ui_expected::kMenuExit);
  EXPECT_EQ(popup.items[2].command, 57665u);
}

TEST(MenuResources, TheMainWindowsMenuHasPortSettingAndAbout) {
  const varnik::MenuResource* menu = varnik::FindMenuResource(128);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->submenus.size(), 2u);
  EXPECT_EQ(menu->submenus[0].items[0].text, "Port Setting");
  EXPECT_EQ(menu->submenus[0].items[0].command, rurivo::kCmdPortSetting);
  EXPECT_EQ(menu->submenus[1].items[0].command, rurivo::kCmdAbout);
}

TEST(MenuResources, AnUnknownNumberIsNoMenu) {
  EXPECT_EQ(varnik::FindMenuResource(0), nullptr);
  EXPECT_EQ(varnik::FindMenuResource(132), nullptr);
}

}  // namespace

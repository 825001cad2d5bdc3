#include "shell/tray_icon.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_tray.h"
#include "platform/message_queue.h"
#include "rurivo/shared.h"
#include "ui_expected_texts.h"

namespace {

using shell_test::FakeTray;
using shell_test::RecordingWindow;

class TrayIconTest : public ::testing::Test {
 protected:
  platform::TrayOwner Owner() { return {&window_, &queue_}; }
  bool Add(varnik::CTrayIcon& icon) {
    return icon.AddToTray(Owner(), rurivo::kWmTrayNotify, ui_expected::kTip, platform::kNoIcon, 134);
  }
  std::vector<platform::WindowMessage> Posted() {
    std::vector<platform::WindowMessage> all;
    platform::WindowMessage m;
    while (queue_.Take(m)) all.push_back(m);
    return all;
  }

  FakeTray tray_;
  RecordingWindow window_;
  platform::PostedMessageQueue queue_;
};

TEST_F(TrayIconTest, AddsItsRecordWithMessageIconAndTip) {
  varnik::CTrayIcon icon(&tray_);
  EXPECT_FALSE(icon.active());
  ASSERT_TRUE(Add(icon));
  EXPECT_TRUE(icon.active());
  ASSERT_EQ(tray_.calls.size(), 1u);
  const platform::TrayIconData& data = tray_.calls[0].data;
  EXPECT_EQ(tray_.calls[0].what, "add");
  EXPECT_EQ(data.size, 88u);
  EXPECT_EQ(data.id, 134u);
  EXPECT_EQ(data.callback_message, 0x040Au);
  EXPECT_EQ(data.flags, platform::kTrayFlagMessage | platform::kTrayFlagIcon | platform::kTrayFlagTip);
  EXPECT_EQ(data.icon, platform::kNoIcon);
  EXPECT_EQ(std::string(data.tip.data()), ui_expected::kTip);
  EXPECT_EQ(data.owner.window, &window_);
}

TEST_F(TrayIconTest, WithoutATrayOrAnOwnerNothingIsAdded) {
  varnik::CTrayIcon none(nullptr);
  EXPECT_FALSE(none.AddToTray(Owner(), rurivo::kWmTrayNotify, "tip", platform::kNoIcon, 134));
  EXPECT_FALSE(none.active());
  varnik::CTrayIcon orphan(&tray_);
  EXPECT_FALSE(orphan.AddToTray({nullptr, &queue_}, rurivo::kWmTrayNotify, "tip", platform::kNoIcon, 134));
  EXPECT_FALSE(orphan.AddToTray({&window_, nullptr}, rurivo::kWmTrayNotify, "tip", platform::kNoIcon, 134));
  EXPECT_FALSE(orphan.active());
  EXPECT_TRUE(tray_.calls.empty());
  // A tray that refuses the icon leaves it inactive too.
  tray_.accept = false;
  varnik::CTrayIcon refused(&tray_);
  EXPECT_FALSE(Add(refused));
  EXPECT_FALSE(refused.active());
}

TEST_F(TrayIconTest, ALongTipIsCutTo63BytesAndNeverInsideACharacter) {
  varnik::CTrayIcon icon(&tray_);
  // 60 ASCII bytes, then two-byte characters: the one that would straddle
  // byte 63 is left out whole.
  const std::string tip = std::string(60, 'x') + ui_expected::kMenuExit + ui_expected::kMenuExit;
  ASSERT_TRUE(icon.AddToTray(Owner(), rurivo::kWmTrayNotify, tip, platform::kNoIcon, 134));
  EXPECT_EQ(std::string(tray_.current.tip.data()), tip.substr(0, 62));
  EXPECT_TRUE(icon.SetTrayTip(std::string(80, 'y')));
  EXPECT_EQ(std::string(tray_.current.tip.data()), std::string(63, 'y'));
  EXPECT_EQ(tray_.calls.back().data.flags, platform::kTrayFlagTip);
}

TEST_F(TrayIconTest, SetTrayIconChangesOnlyTheIconOfAShownIcon) {
  varnik::CTrayIcon icon(&tray_);
  EXPECT_FALSE(icon.SetTrayIcon(platform::IconHandle{3})) << "no icon shown";
  EXPECT_FALSE(icon.SetTrayTip("tip"));
  ASSERT_TRUE(Add(icon));
  EXPECT_TRUE(icon.SetTrayIcon(132));
  EXPECT_EQ(tray_.loaded, std::vector<int>{132});
  EXPECT_EQ(tray_.calls.back().what, "modify");
  EXPECT_EQ(tray_.calls.back().data.flags, platform::kTrayFlagIcon);
  EXPECT_EQ(tray_.current.icon, FakeTray::kIcon132);
  // An icon resource that cannot be loaded gives no icon.
  EXPECT_TRUE(icon.SetTrayIcon(999));
  EXPECT_EQ(tray_.current.icon, platform::kNoIcon);
}

TEST_F(TrayIconTest, RemoveFromTrayRemovesOnceAndTheDestructorFindsNothingLeft) {
  {
    varnik::CTrayIcon icon(&tray_);
    EXPECT_FALSE(icon.RemoveFromTray()) << "none shown";
    ASSERT_TRUE(Add(icon));
    EXPECT_TRUE(icon.RemoveFromTray());
    EXPECT_FALSE(icon.active());
    EXPECT_EQ(tray_.calls.back().what, "delete");
    EXPECT_EQ(tray_.calls.back().data.flags, 0u);
    EXPECT_FALSE(icon.RemoveFromTray());
  }
  EXPECT_EQ(tray_.calls.size(), 2u) << "the destructor removed nothing more";
  {
    varnik::CTrayIcon icon(&tray_);
    ASSERT_TRUE(Add(icon));
  }
  EXPECT_EQ(tray_.calls.back().what, "delete") << "the destructor removes a shown icon";
  EXPECT_FALSE(tray_.shown);
}

TEST_F(TrayIconTest, ARightClickOpensTheMenuWithAboutAsDefaultAndSendsTheChoice) {
  varnik::CTrayIcon icon(&tray_);
  ASSERT_TRUE(Add(icon));
  tray_.choose = [](const FakeTray::Menu& menu) { return menu.commands[1]; };
  EXPECT_EQ(icon.HandleTrayMessage(134, platform::kWmRButtonUp), 1);
  ASSERT_EQ(tray_.menus.size(), 1u);
  EXPECT_EQ(tray_.menus[0].items,
            (std::vector<std::string>{"About...", "Configure", std::string(ui_expected::kMenuExit)}));
  EXPECT_EQ(tray_.menus[0].default_position, 0);
  ASSERT_EQ(window_.sent.size(), 1u);
  EXPECT_EQ(window_.sent[0].message, rurivo::kWmCommand);
  EXPECT_EQ(window_.sent[0].wparam, rurivo::kCmdConfigure);
  // WM_USER follows, so that the pop-up closes properly.
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, rurivo::kWmUser);
  EXPECT_EQ(posted[0].wparam, 0u);
  EXPECT_EQ(posted[0].lparam, 0);
}

TEST_F(TrayIconTest, AMenuClosedWithoutAChoiceSendsNoCommand) {
  varnik::CTrayIcon icon(&tray_);
  ASSERT_TRUE(Add(icon));
  EXPECT_EQ(icon.HandleTrayMessage(134, platform::kWmRButtonUp), 1);
  EXPECT_TRUE(window_.sent.empty());
  EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(TrayIconTest, ADoubleClickOpensTheAboutBoxDirectly) {
  varnik::CTrayIcon icon(&tray_);
  ASSERT_TRUE(Add(icon));
  EXPECT_EQ(icon.HandleTrayMessage(134, platform::kWmLButtonDblClk), 1);
  EXPECT_TRUE(tray_.menus.empty());
  ASSERT_EQ(window_.sent.size(), 1u);
  EXPECT_EQ(window_.sent[0].wparam, rurivo::kCmdAbout);
}

TEST_F(TrayIconTest, OtherMouseMessagesAreHandledByDoingNothing) {
  varnik::CTrayIcon icon(&tray_);
  ASSERT_TRUE(Add(icon));
  for (const std::int64_t mouse : {platform::kWmLButtonUp, platform::kWmMouseMove, platform::kWmMButtonUp,
                                   std::int64_t{0x0201}, std::int64_t{0x0204}}) {
    EXPECT_EQ(icon.HandleTrayMessage(134, mouse), 1) << mouse;
  }
  EXPECT_TRUE(window_.sent.empty());
  EXPECT_TRUE(tray_.menus.empty());
  EXPECT_TRUE(Posted().empty());
}

TEST_F(TrayIconTest, ANotificationForAnotherIconIsNotHandled) {
  varnik::CTrayIcon icon(&tray_);
  ASSERT_TRUE(Add(icon));
  EXPECT_EQ(icon.HandleTrayMessage(135, platform::kWmRButtonUp), 0);
  EXPECT_EQ(icon.HandleTrayMessage(0, platform::kWmLButtonDblClk), 0);
  EXPECT_TRUE(window_.sent.empty());
  EXPECT_TRUE(tray_.menus.empty());
}

TEST_F(TrayIconTest, AnIconWhoseMenuCannotBeLoadedDoesNothingOnAClick) {
  varnik::CTrayIcon icon(&tray_);
  // 133 is no menu resource of the program.
  ASSERT_TRUE(icon.AddToTray(Owner(), rurivo::kWmTrayNotify, "tip", platform::kNoIcon, 133));
  EXPECT_EQ(icon.HandleTrayMessage(133, platform::kWmRButtonUp), 0);
  EXPECT_EQ(icon.HandleTrayMessage(133, platform::kWmLButtonDblClk), 0);
  EXPECT_TRUE(window_.sent.empty());
  EXPECT_TRUE(Posted().empty());
}

TEST_F(TrayIconTest, ABalloonNeedsAShownIcon) {
  varnik::CTrayIcon icon(&tray_);
  EXPECT_FALSE(icon.ShowBalloon("Varnik", "text", 1000));
  ASSERT_TRUE(Add(icon));
  EXPECT_TRUE(icon.ShowBalloon("Varnik", "text", 1000));
  ASSERT_EQ(tray_.balloons.size(), 1u);
  EXPECT_EQ(tray_.balloons[0].text, "text");
}

}  // namespace

#include "ui/tray_status.h"

#include <gtest/gtest.h>

#include <string>

#include "texts/varnik_texts.h"
#include "ui_expected_texts.h"

namespace {

using varnik::TerminalStatus;

constexpr TerminalStatus kAll[] = {TerminalStatus::kUnknown, TerminalStatus::kSearching,
                                   TerminalStatus::kFound,   TerminalStatus::kConfiguredOpen,
                                   TerminalStatus::kNoPort,  TerminalStatus::kNotConfigured};

TEST(TrayTip, IsTheEditionNameAlone) {
  EXPECT_EQ(std::string(varnik::TrayTip(TerminalStatus::kUnknown, 0).view()), ui_expected::kTip);
}

TEST(TrayTip, EveryStateFitsTheTipWithTheEditionNameFirst) {
  for (const TerminalStatus status : kAll) {
    for (const int port : {1, 9, 10, 99}) {
      const varnik::TrayTipText tip = varnik::TrayTip(status, port);
      EXPECT_FALSE(tip.cut()) << static_cast<int>(status) << " COM" << port;
      EXPECT_LE(tip.size(), 63u);
      EXPECT_EQ(std::string(tip.view()).rfind(ui_expected::kTip, 0), 0u);
    }
  }
}

TEST(TrayTip, SaysWhatIsGoingOnAndWhere) {
  EXPECT_EQ(std::string(varnik::TrayTip(TerminalStatus::kSearching, 0).view()),
            std::string(ui_expected::kTip) + "\n" + ui_expected::kSearchingLine);
  const std::string found(varnik::TrayTip(TerminalStatus::kFound, 10).view());
  EXPECT_NE(found.find("COM10"), std::string::npos) << found;
  const std::string open(varnik::TrayTip(TerminalStatus::kConfiguredOpen, 7).view());
  EXPECT_NE(open.find("COM7"), std::string::npos) << open;
  EXPECT_NE(std::string(varnik::TrayTip(TerminalStatus::kNoPort, 7).view()), found);
}

TEST(TrayBalloon, ComesForEveryStateButUnknown) {
  EXPECT_EQ(varnik::TrayBalloonFor(TerminalStatus::kUnknown, 0).milliseconds, 0u);
  for (const TerminalStatus status : kAll) {
    if (status == TerminalStatus::kUnknown) continue;
    const varnik::TrayBalloon balloon = varnik::TrayBalloonFor(status, 3);
    EXPECT_GT(balloon.milliseconds, 0u);
    EXPECT_FALSE(balloon.text.cut());
    EXPECT_GT(balloon.text.size(), 0u);
  }
  // The search's balloon lasts longer than the longest probe: nine ports of
  // two seconds and a pause each.
  EXPECT_GE(varnik::TrayBalloonFor(TerminalStatus::kSearching, 0).milliseconds, 9u * 2300u);
  EXPECT_NE(std::string(varnik::TrayBalloonFor(TerminalStatus::kFound, 3).text.view()).find("COM3"),
            std::string::npos);
}

}  // namespace

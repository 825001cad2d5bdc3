// The desktop agent whose status file cannot be written (a folder stands at
// its place): the tray tells the merchant, with a balloon beside the icon
// and a second line of the tip, while the payment goes on through the
// shared areas, and no box holds up the till.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop_fixture.h"
#include "texts/varnik_texts.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class DesktopStatusFile : public DesktopSystem {};

TEST_F(DesktopStatusFile, TheTrayTellsTheMerchantAndThePaymentGoesOn) {
  if (skipped_) return;
  StartTerminalOnCom3(1, "timeout 30000\nexpect-frame\nsend 06\nframe \"5678\"\nexpect 06\n");
  std::filesystem::create_directory(Install("Reqstatus.ini"));
  const std::vector<XWindow> at_start = Windows();
  agent_ = &StartDesktopAgent();
  ASSERT_TRUE(WaitFor([this]() -> std::optional<XWindow> {
                auto found = TrayIcon();
                if (found && found->name.find("COM3") != std::string::npos) return found;
                return std::nullopt;
              }).has_value())
      << agent_->Stderr();
  for (int i = 0; i < 500 && !std::filesystem::exists(runtime_ + "/Varnik"); ++i)
    std::this_thread::sleep_for(10ms);
  // The search's own balloon goes first.
  ASSERT_TRUE(WaitFor(
                  [&]() -> std::optional<XWindow> {
                    if (NewTopLevel(at_start)) return std::nullopt;
                    return XWindow{};
                  },
                  15s)
                  .has_value())
      << "the search's balloon stays";

  const std::vector<XWindow> before = Windows();
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", "\\x02B0010ABCDEFGHIJ\\x03"});
  EXPECT_EQ(pos.status, 0) << pos.out << pos.err;
  EXPECT_EQ(pos.out, "5678\n");

  const std::string line = Utf8(varnik::text::kTipStatusFileAreasOnly);
  const std::optional<XWindow> icon = WaitFor([&]() -> std::optional<XWindow> {
    auto found = TrayIcon();
    if (found && found->name.find(line) != std::string::npos) return found;
    return std::nullopt;
  });
  ASSERT_TRUE(icon.has_value()) << (TrayIcon() ? TrayIcon()->name : std::string("no icon"));
  const std::optional<XWindow> balloon = WaitFor(
      [&]() -> std::optional<XWindow> {
        auto found = NewTopLevel(before);
        if (found && found->width > 100) return found;
        return std::nullopt;
      },
      5s);
  ASSERT_TRUE(balloon.has_value()) << "no balloon beside the icon";
  const std::string shot = Shot("tray-status-file", balloon);
  if (const char* keep = std::getenv("RURIVO_KEEP_SHOTS")) {
    std::filesystem::copy_file(shot, std::string(keep) + "/tray-status-file.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_TRUE(agent_->running());
}

}  // namespace
}  // namespace integration

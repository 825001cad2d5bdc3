// The control's ports over the platform layer, against real shared areas,
// files and a stand-in for the agent's window socket; and a control polling
// over them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "control_fakes.h"
#include "fake_agent.h"
#include "platform/shared_area.h"
#include "ports/platform_ports.h"
#include "rurivo/shared.h"
#include "test_support.h"

namespace tarvox_test {
namespace {

using tarvox::IAreaView;

class PlatformPorts : public ::testing::Test {
 protected:
  PlatformPorts()
      : install_(dir_.File("install")),
        runtime_(dir_.File("run")),
        ns_("tx" + std::to_string(::getpid()) + "-"),
        install_env_("RURIVO_D1_DIR", install_.c_str()),
        runtime_env_("XDG_RUNTIME_DIR", runtime_.c_str()),
        ns_env_("RURIVO_D1_NAMESPACE", ns_.c_str()) {
    std::filesystem::create_directories(install_ + "/log");
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
  }
  testing_support::TempDir dir_;
  std::string install_;
  std::string runtime_;
  std::string ns_;
  testing_support::ScopedEnv install_env_;
  testing_support::ScopedEnv runtime_env_;
  testing_support::ScopedEnv ns_env_;
};

TEST_F(PlatformPorts, AreasOpenReadOnlyAndTellAnAgentThatEnded) {
  tarvox::PlatformAreaOpener opener;
  auto view = opener.NewView();
  EXPECT_EQ(view->Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), IAreaView::OpenResult::kOpenFailed);
  EXPECT_EQ(view->view(), nullptr);

  auto owner = std::make_unique<platform::SharedArea>();
  ASSERT_EQ(owner->Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::AreaStatus::kOk);
  owner->data()[0] = '1';
  ASSERT_EQ(view->Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), IAreaView::OpenResult::kOk);
  EXPECT_EQ(view->view()[0], '1');
  EXPECT_EQ(view->size(), rurivo::kFlagAreaSize);
  EXPECT_TRUE(view->IsCurrent());
  EXPECT_EQ(view->Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize + 1), IAreaView::OpenResult::kMapFailed)
      << "an area smaller than asked for is not mapped";

  ASSERT_EQ(view->Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), IAreaView::OpenResult::kOk);
  owner.reset();  // the agent ends
  EXPECT_FALSE(view->IsCurrent());
  owner = std::make_unique<platform::SharedArea>();
  ASSERT_EQ(owner->Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::AreaStatus::kOk);
  EXPECT_FALSE(view->IsCurrent()) << "a new agent's area under the same name";
  view->Close();
  EXPECT_EQ(view->view(), nullptr);
}

TEST_F(PlatformPorts, FilesOfTheInstallFolder) {
  tarvox::PlatformStatusFile status;
  EXPECT_EQ(status.path(), install_ + "/Reqstatus.ini");
  EXPECT_EQ(tarvox::AnswerFilePath(), install_ + "/log/lumo_app.txt");
  ASSERT_TRUE(status.Write("LUMOCHK", "AppStatus", "0"));
  char value[64] = {};
  EXPECT_EQ(status.Read("LUMOCHK", "AppStatus", "", value, sizeof value), 1u);
  EXPECT_STREQ(value, "0");
  EXPECT_EQ(testing_support::ReadFile(install_ + "/Reqstatus.ini"), "[LUMOCHK]\r\nAppStatus=0\r\n");

  tarvox::PlatformFileReader files;
  char buffer[8] = {};
  EXPECT_EQ(files.ReadPrefix(tarvox::AnswerFilePath(), buffer, sizeof buffer), -1);
  testing_support::WriteFile(tarvox::AnswerFilePath(), "I0003ABCDEFGHIJ");
  EXPECT_EQ(files.ReadPrefix(tarvox::AnswerFilePath(), buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "I0003ABC");
}

TEST_F(PlatformPorts, TheAgentWindowReceivesTheMessages) {
  tarvox::PlatformAgentWindow window;
  EXPECT_FALSE(window.Find(rurivo::kAgentWindowTitle));
  const std::uint8_t frame[] = {0x02, 'F', '0', '0', '0', '0', 0x03};
  EXPECT_FALSE(window.SendCopyData(rurivo::kAgentWindowTitle, 7, 0, frame, sizeof frame));

  testing_support::FakeAgent agent(runtime_);
  EXPECT_TRUE(window.Find(rurivo::kAgentWindowTitle));
  EXPECT_FALSE(window.Find("Other"));
  EXPECT_TRUE(window.SendCopyData(rurivo::kAgentWindowTitle, 7, 0, frame, sizeof frame));
  EXPECT_TRUE(window.SendSpMsg(rurivo::kAgentWindowTitle, 0, rurivo::kSpAnswerTaken));
  ASSERT_TRUE(agent.WaitForPackets(2, std::chrono::seconds(5)));
  EXPECT_EQ(agent.packets()[0], testing_support::PacketOf(rurivo::kWmCopyData, 7, 0, 0, {frame, frame + 7}));
  EXPECT_EQ(agent.packets()[1], testing_support::PacketOf(rurivo::kWmSpMsg, 0, 5, 0, {}));

  // A message the window answers with -1 was not handled.
  agent.SetHandler([](const testing_support::FakeAgent::Packet&) { return std::int64_t{-1}; });
  EXPECT_FALSE(window.SendCopyData(rurivo::kAgentWindowTitle, 7, 0, frame, sizeof frame));
}

// The whole control over the real ports: the window's stand-in takes the
// acknowledgement as the agent does, setting the flag back to "0".
TEST_F(PlatformPorts, AControlOverThePlatformDeliversTheAnswer) {
  platform::SharedArea answer;
  platform::SharedArea flag;
  ASSERT_EQ(answer.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), platform::AreaStatus::kOk);
  ASSERT_EQ(flag.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::AreaStatus::kOk);
  testing_support::FakeAgent agent(runtime_);
  agent.SetHandler([&](const testing_support::FakeAgent::Packet& packet) {
    std::uint32_t message = 0;
    std::memcpy(&message, packet.data(), 4);
    if (message == rurivo::kWmSpMsg) flag.data()[0] = '0';
    return std::int64_t{0};
  });

  tarvox::PlatformAgentWindow window;
  tarvox::PlatformAreaOpener areas;
  tarvox::PlatformStatusFile status;
  tarvox::PlatformFileReader files;
  RecordingSleeper sleeper;
  tarvox::TarvoxServices services{window, areas, status, files, sleeper, tarvox::AnswerFilePath()};
  tarvox::TarvoxModule module;
  ControlRig site;
  tarvox::CTarvoxCtrl ctrl(module, services, site.Site());
  ASSERT_EQ(ctrl.OnCreate(), 0);
  ASSERT_TRUE(ctrl.int_open());

  EXPECT_EQ(ctrl.ReqVan("B0010ABCDEFGHIJ"), tarvox::kReqVanSent);
  std::memcpy(answer.data(), "B0004CARDextra", 14);
  flag.data()[0] = '1';
  ctrl.OnTimer(tarvox::kPollTimerId);
  EXPECT_EQ(site.events.fired, std::vector<std::string>{"B0004CARD"});
  EXPECT_EQ(flag.data()[0], '0') << "acknowledged";
  EXPECT_EQ(ctrl.ReqLastData(), std::string(225, ' '));
  ctrl.OnDestroy();
}

}  // namespace
}  // namespace tarvox_test

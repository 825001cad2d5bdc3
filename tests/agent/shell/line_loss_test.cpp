// A lost terminal line: which notices count, what becomes of the pending
// request or of the VAN connection, the log's lines, and the reopening on
// the main loop once the device is there again. The port is the agent's
// own on a pseudo-terminal; the engines run over recording fakes.
#include "shell/line_loss.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine_rig.h"
#include "link/terminal_port.h"
#include "platform/main_loop.h"
#include "platform/serial_device.h"
#include "pty_pair.h"
#include "shell/port_initializer.h"
#include "test_support.h"

namespace {

using engine_fakes::B;
using engine_fakes::Cat;
using engine_fakes::EngineRig;
using engine_fakes::Events;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

class RecordingLog final : public varnik::ILogWriter {
 public:
  int WriteLog(std::string_view text) override {
    lines.emplace_back(text);
    if (on_line) on_line(lines.back());
    return 1;
  }
  std::vector<std::string> lines;
  std::function<void(const std::string&)> on_line;
};

const Bytes kCardRequest = Cat({Bytes{0x02}, B("B0010"), B("0123456789"), Bytes{0x03}});
const std::string kGone = "COM3: the terminal's line is gone; it is opened again when the device comes back";
const std::string kBack = "COM3: the terminal's line is back";
const Events kEndedAsCancelled = {"status CardStatus=2", "status SignStatus=2", "status AppStatus=2"};

// COM3 is the slave of a pseudo-terminal, through the registry file's port
// map; the port is opened without its watch thread, and closed as the watch
// thread's loss leaves it.
class LineLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(line_.Create(&error)) << error;
    testing_support::WriteFile(dir_.File("registry.ini"),
                               "[SerialPorts]\r\nCOM3=" + line_.slave_path() + "\r\n");
    ASSERT_EQ(port_.Open("COM3", varnik::kTerminalSpeed, 3, 0), 1);
  }

  // A request the terminal is asked for and whose answer is awaited.
  void PendingRequest() {
    rig_.channel.OnCopyData(kCardRequest.size(), kCardRequest.data(), kCardRequest.size());
    rig_.Take();
  }

  // The watch thread's notice about the current opening.
  void Notice() { loss_.OnLineLost(3, static_cast<std::int64_t>(port_.opening())); }

  TempDir dir_;
  ScopedEnv registry_{"RURIVO_D1_REGISTRY", dir_.File("registry.ini").c_str()};
  termsim::PtyPair line_;
  EngineRig rig_;
  varnik::CTerminalPort port_{platform::CreateSerialDevice(), rig_.notifier};
  RecordingLog log_;
  varnik::LineLoss loss_{port_, rig_.session, rig_.channel, rig_.relay, log_};
};

enum class Before { kVanConnection, kPendingRequest };

struct NoticeCase {
  const char* name;
  Before before;
  std::int64_t opening_offset;  // 0: about the current opening
  bool port_open;               // the port is (again) open when it comes
  Events events;
  std::vector<std::string> log;
  bool lost;
};

class LineLossNoticeTest : public LineLossTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(LineLossNoticeTest, EndsWhatWaitsForTheLineOnlyWhenTheNoticeIsCurrent) {
  const NoticeCase& c = GetParam();
  if (c.before == Before::kVanConnection) rig_.relay.open = true;
  if (c.before == Before::kPendingRequest) PendingRequest();
  if (!c.port_open) port_.Close();
  loss_.OnLineLost(3, static_cast<std::int64_t>(port_.opening()) + c.opening_offset);
  EXPECT_EQ(rig_.Take(), c.events);
  EXPECT_EQ(log_.lines, c.log);
  EXPECT_EQ(loss_.line_lost(), c.lost);
  EXPECT_EQ(port_.IsOpen(), c.port_open) << "a lost line's port is closed, a current one left alone";
}

INSTANTIATE_TEST_SUITE_P(
    Notices, LineLossNoticeTest,
    ::testing::Values(NoticeCase{"NoRequestClosesTheVanConnection",
                                 Before::kVanConnection,
                                 0,
                                 false,
                                 {"relay close"},
                                 {kGone},
                                 true},
                      NoticeCase{"APendingRequestEndsAsACancelEndsIt",
                                 Before::kPendingRequest,
                                 0,
                                 false,
                                 kEndedAsCancelled,
                                 {kGone},
                                 true},
                      NoticeCase{
                          "AboutAnEarlierOpeningIsOld", Before::kVanConnection, -1, false, {}, {}, false},
                      NoticeCase{"WhileThePortIsOpenIsOld", Before::kPendingRequest, 0, true, {}, {}, false}),
    [](const ::testing::TestParamInfo<NoticeCase>& param) { return std::string(param.param.name); });

TEST_F(LineLossTest, ASecondNoticeOfTheSameLossIsLoggedOnce) {
  port_.Close();
  Notice();
  Notice();
  EXPECT_EQ(log_.lines, std::vector<std::string>{kGone});
}

TEST_F(LineLossTest, ARequestWhileTheLineIsGoneEndsAtOnceAndOneBeforeItWaits) {
  PendingRequest();
  loss_.EndRequestOnLostLine();
  EXPECT_EQ(rig_.Take(), Events{}) << "the line is there: the request waits for its answer";
  port_.Close();
  Notice();
  rig_.Take();
  PendingRequest();
  EXPECT_EQ(rig_.Take(), Events{});
  loss_.EndRequestOnLostLine();
  EXPECT_EQ(rig_.Take(), kEndedAsCancelled);
}

TEST_F(LineLossTest, ForgottenLossLetsTheNextOneCount) {
  port_.Close();
  Notice();
  loss_.Forget();
  EXPECT_FALSE(loss_.line_lost());
  ASSERT_EQ(port_.Open("COM3", varnik::kTerminalSpeed, 3, 0), 1);
  port_.Close();
  Notice();
  EXPECT_TRUE(loss_.line_lost());
  EXPECT_EQ(log_.lines, (std::vector<std::string>{kGone, kGone}));
}

TEST_F(LineLossTest, WithoutALoopTheLineStaysLost) {
  port_.Close();
  Notice();
  EXPECT_TRUE(loss_.line_lost());
  EXPECT_FALSE(port_.IsOpen());
}

TEST_F(LineLossTest, OnTheLoopTheLineIsOpenedAgainWhenTheDeviceIsThereAndSaidSo) {
  static int argc = 1;
  static char name[] = "shell_parts_tests";
  static char* argv[] = {name, nullptr};
  const std::unique_ptr<platform::IMainLoop> loop = platform::CreateHeadlessMainLoop(argc, argv);
  loss_.SetLoop(loop.get());
  log_.on_line = [&loop](const std::string& line) {
    if (line == kBack) loop->Quit(0);
  };
  // The limit: the retry timer's period and more, so that a fault ends the
  // test instead of hanging it.
  loop->StartTimer(varnik::LineLoss::kReopenRetryMs + 5000, [&loop] { loop->Quit(1); });
  port_.Close();
  Notice();
  EXPECT_EQ(loop->Run(), 0) << "the line was not opened again in time";
  EXPECT_EQ(log_.lines, (std::vector<std::string>{kGone, kBack}));
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_FALSE(loss_.line_lost());
  loss_.StopReopening();
  loss_.SetLoop(nullptr);
}

}  // namespace

// The 200 ms poll: the answer delivered once, acknowledged when the flag
// announced it, suspended until "AppStatus" reads "0"; the agent going away
// and coming back; the window's creation and destruction. The clock is the
// fake window's: Advance(200) is one tick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control_fakes.h"
#include "rurivo/shared.h"

namespace tarvox_test {
namespace {

constexpr unsigned kTick = 200;

class Polling : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = rig_.NewControl();
    rig_.Ask(*control_);
    rig_.window.sent.clear();
    rig_.sleeper.slept.clear();
    trace().clear();
  }
  void Tick(int n = 1) { TarvoxRig::Advance(*control_, kTick * static_cast<unsigned>(n)); }
  // The agent's side of a finished request.
  void AgentAnswers(const std::string& text) {
    rig_.agent.SetAnswer(text);
    rig_.agent.SetFlag('1');
    rig_.status.Set("AppStatus", "1");
  }
  std::vector<std::string>& fired() { return control_->rig.events.fired; }
  std::vector<std::string>& trace() { return control_->rig.trace.points; }
  int Acks() const {
    int n = 0;
    for (const auto& sent : rig_.window.sent) {
      if (sent.message == rurivo::kWmSpMsg && sent.wparam == 0 && sent.lparam == rurivo::kSpAnswerTaken) ++n;
    }
    return n;
  }

  TarvoxRig rig_;
  std::unique_ptr<TarvoxRig::Control> control_;
};

TEST(PollingStart, CreationWritesTheStatusStartsTheTimerAndAcknowledges) {
  TarvoxRig rig;
  rig.status.Set("AppStatus", "1");
  auto control = rig.NewControl();
  EXPECT_EQ(rig.status.Get("AppStatus"), "0");
  EXPECT_TRUE(control->rig.window.running());
  EXPECT_EQ(control->rig.window.period(), 200u);
  EXPECT_TRUE(control->ctrl->timer_started());
  EXPECT_TRUE(control->ctrl->double_open());
  EXPECT_TRUE(control->ctrl->int_open());
  ASSERT_EQ(rig.window.sent.size(), 1u);
  EXPECT_EQ(rig.window.sent[0].message, rurivo::kWmSpMsg);
  EXPECT_EQ(rig.window.sent[0].wparam, 0u);
  EXPECT_EQ(rig.window.sent[0].lparam, rurivo::kSpAnswerTaken);
}

TEST(PollingStart, TimerRunsEvenWhenTheAreasCannotBeOpened) {
  TarvoxRig rig;
  rig.agent.answer_area = false;
  rig.agent.flag_area = false;
  auto control = rig.NewControl();
  EXPECT_TRUE(control->rig.window.running());
  EXPECT_FALSE(control->ctrl->double_open());
  EXPECT_TRUE(control->rig.box.shown.empty()) << "the answer area fails without a box";
  EXPECT_TRUE(rig.window.sent.empty()) << "no acknowledgement without the areas";
  EXPECT_EQ(control->ctrl->StartPolling(0), 0);
  EXPECT_EQ(control->rig.window.sets, 1) << "the timer is set once";
}

TEST(PollingStart, FlagAreaFailuresShowTheirBoxEveryTickTheAgentIsThere) {
  TarvoxRig rig;
  rig.agent.flag_area = false;
  auto control = rig.NewControl();
  EXPECT_EQ(control->rig.box.shown, std::vector<std::string>{"hFileMapInt Open Failure"});
  EXPECT_FALSE(control->ctrl->int_open());
  TarvoxRig::Advance(*control, kTick);
  EXPECT_EQ(control->rig.box.shown.size(), 2u);
  rig.agent.flag_area = true;
  rig.agent.flag_area_maps = false;
  TarvoxRig::Advance(*control, kTick);
  EXPECT_EQ(control->rig.box.shown.back(), "lpMapFile Open Failure");
  rig.agent.flag_area_maps = true;
  TarvoxRig::Advance(*control, kTick);
  EXPECT_TRUE(control->ctrl->int_open());
  EXPECT_EQ(control->rig.box.shown.size(), 3u);
}

TEST_F(Polling, AnswerIsCutByItsLengthAcknowledgedAndDelivered) {
  AgentAnswers("I0003ABCxyz");
  Tick();
  EXPECT_EQ(fired(), std::vector<std::string>{"I0003ABC"});
  EXPECT_EQ(Acks(), 1);
  EXPECT_TRUE(control_->ctrl->req_cat());
  EXPECT_EQ(rig_.sleeper.slept, std::vector<unsigned>{100});
  EXPECT_EQ(trace(), (std::vector<std::string>{"WM_SP_MSG : start", "WM_SP_MSG : I0003ABC"}));
  EXPECT_EQ(rig_.agent.flag->at(0), '0') << "the agent took the acknowledgement";
}

TEST_F(Polling, NothingMoreUntilAppStatusReadsZeroEvenWhenTheFlagSaysOneAgain) {
  AgentAnswers("I0003ABCxyz");
  Tick();
  ASSERT_EQ(fired().size(), 1u);
  rig_.agent.SetAnswer("I0002QQ");
  rig_.agent.SetFlag('1');
  Tick(5);
  EXPECT_EQ(fired().size(), 1u);
  EXPECT_EQ(Acks(), 1);
  rig_.status.Set("AppStatus", "");  // a missing key keeps it suspended too
  Tick(2);
  EXPECT_EQ(fired().size(), 1u);
  rig_.status.Set("AppStatus", "0");
  Tick();
  EXPECT_EQ(fired(), (std::vector<std::string>{"I0003ABC", "I0002QQ"}));
  EXPECT_NE(std::find(trace().begin(), trace().end(), "bReqCat = FALSE : start"), trace().end());
}

TEST_F(Polling, AStatusAnswerWithoutTheFlagIsDeliveredOnceWithoutAcknowledging) {
  // Another program took the flag's "1" first; the status key still says
  // the answer is there.
  rig_.agent.SetAnswer("I0005HELLOtrailing");
  rig_.status.Set("AppStatus", "1");
  Tick();
  EXPECT_EQ(fired(), std::vector<std::string>{"I0005HELLO"});
  EXPECT_EQ(Acks(), 0) << "no WM_SP_MSG on this path";
  EXPECT_TRUE(rig_.sleeper.slept.empty());
  EXPECT_TRUE(control_->ctrl->req_cat());
  EXPECT_EQ(trace(), std::vector<std::string>{"AppStatus : I0005HELLO"});
  Tick(4);
  EXPECT_EQ(fired().size(), 1u);
}

TEST_F(Polling, AStatusAnswerWaitsWhileTheAnswerAreaCannotBeRead) {
  rig_.agent.Stop();
  Tick();                    // the areas close
  rig_.agent.window = true;  // the agent's window is back, its areas not yet
  rig_.status.Set("AppStatus", "1");
  Tick(2);
  EXPECT_TRUE(fired().empty());
  EXPECT_FALSE(control_->ctrl->req_cat()) << "not suspended: the answer is still to come";
  rig_.agent.answer_area = true;
  rig_.agent.flag_area = true;
  rig_.agent.SetAnswer("I0001Z");
  Tick(2);
  EXPECT_EQ(fired(), std::vector<std::string>{"I0001Z"});
}

TEST_F(Polling, FlagOtherThanOneDeliversNothing) {
  rig_.agent.SetAnswer("I0003ABC");
  rig_.agent.SetFlag('2');
  rig_.status.Set("AppStatus", "0");
  Tick(3);
  EXPECT_TRUE(fired().empty());
  rig_.agent.SetFlag('1');
  (*rig_.agent.flag)[1] = '5';  // "15" is not 1
  Tick();
  EXPECT_TRUE(fired().empty());
}

TEST_F(Polling, AgentGoingAwayClosesTheAreasThenClearsTheSuspension) {
  AgentAnswers("I0003ABCxyz");
  Tick();
  ASSERT_TRUE(control_->ctrl->req_cat());
  rig_.agent.Stop();
  Tick();
  EXPECT_FALSE(control_->ctrl->int_open());
  EXPECT_FALSE(control_->ctrl->double_open());
  EXPECT_EQ(rig_.areas.open_views, 0) << "both views closed";
  EXPECT_TRUE(control_->ctrl->req_cat()) << "cleared only at the next tick";
  Tick();
  EXPECT_FALSE(control_->ctrl->req_cat());

  // It comes back: the next tick opens its areas, without acknowledging,
  // and its next answer is delivered.
  rig_.agent.Restart();
  rig_.status.Set("AppStatus", "0");  // a starting agent says no answer is there
  rig_.window.sent.clear();
  Tick();
  EXPECT_TRUE(control_->ctrl->int_open());
  EXPECT_EQ(Acks(), 0);
  AgentAnswers("I0002OK");
  Tick();
  EXPECT_EQ(fired(), (std::vector<std::string>{"I0003ABC", "I0002OK"}));
}

TEST_F(Polling, AgentRestartedBetweenTwoTicksIsFollowedToItsNewAreas) {
  AgentAnswers("I0003OLD");
  rig_.status.Set("AppStatus", "0");
  // The agent ends and starts again before the tick: the control's views
  // still show the old flag "1", which is no answer of the new agent.
  auto old_flag = rig_.agent.flag;
  rig_.agent.Restart();
  ASSERT_EQ(old_flag->at(0), '1');
  Tick();
  EXPECT_TRUE(fired().empty());
  EXPECT_EQ(Acks(), 0);
  AgentAnswers("I0003NEW");
  Tick();
  EXPECT_EQ(fired(), std::vector<std::string>{"I0003NEW"});
}

TEST_F(Polling, DestructionClosesTheAreasAndKillsTheTimer) {
  control_->ctrl->OnDestroy();
  EXPECT_FALSE(control_->rig.window.running());
  EXPECT_EQ(rig_.areas.open_views, 0);
  AgentAnswers("I0001X");
  Tick(3);
  EXPECT_TRUE(fired().empty());
}

struct LengthCase {
  const char* name;
  std::string area;
  std::string delivered;
};

class AnswerLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(AnswerLength, Delivered) {
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.Ask(*control);
  rig.agent.SetAnswer(GetParam().area);
  rig.agent.SetFlag('1');
  TarvoxRig::Advance(*control, kTick);
  ASSERT_EQ(control->rig.events.fired.size(), 1u);
  EXPECT_EQ(control->rig.events.fired[0], GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerLength,
    ::testing::Values(
        LengthCase{"CutAfterItsLength", "I0003ABCxyz", "I0003ABC"},
        LengthCase{"ShorterThanItsLength", "1234", "1234"},
        LengthCase{"NoDigits", "XYZW-rest of it", "XYZW-"},
        LengthCase{"LeadingDigitsOnly", "A12xyabcdefghijklmnop", "A12xyabcdefghijkl"},
        LengthCase{"LengthOf2096", "A2096" + std::string(2900, 'd'), "A2096" + std::string(2096, 'd')},
        LengthCase{"LengthAbove2096", "A2097" + std::string(2900, 'd'), "A2097" + std::string(2091, 'd')},
        LengthCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<LengthCase>& param_info) { return param_info.param.name; });

TEST(AnswerArea, AFullAreaIsReadUpTo2999Bytes) {
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.Ask(*control);
  std::fill(rig.agent.answer->begin(), rig.agent.answer->end(), 'x');  // no zero byte at all
  std::memcpy(rig.agent.answer->data(), "I9999", 5);                   // longer than 2096: cut there
  rig.agent.SetFlag('1');
  rig.status.Set("AppStatus", "0");
  TarvoxRig::Advance(*control, kTick);
  ASSERT_EQ(control->rig.events.fired.size(), 1u);
  EXPECT_EQ(control->rig.events.fired[0].size(), 2096u);
  // ReqLastData reads the area without the length rule.
  EXPECT_EQ(control->ctrl->ReqLastData().size(), 2999u);
}

}  // namespace
}  // namespace tarvox_test

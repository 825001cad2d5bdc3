// Whose answer it is: the control that sent the last request gets it, once;
// other controls of its page or of other pages get neither the event nor
// the last answer. The module still names its newest control.
#include <gtest/gtest.h>

#include "control_fakes.h"

namespace tarvox_test {
namespace {

// Two controls on one page: the one that asked gets the answer, once, by
// either road (its own flag, or "AppStatus" after the other acknowledged).
TEST(Module, OnlyTheControlThatAskedFiresTheAnswerOnce) {
  for (const bool asker_ticks_first : {true, false}) {
    TarvoxRig rig;
    auto first = rig.NewControl();
    auto second = rig.NewControl();
    EXPECT_EQ(rig.module.last_ctrl(), second->ctrl.get());
    rig.Ask(*first);
    rig.agent.SetAnswer("I0001A");
    rig.agent.SetFlag('1');
    rig.status.Set("AppStatus", "1");
    for (int tick = 0; tick < 5; ++tick) {
      if (asker_ticks_first) TarvoxRig::Advance(*first, 200);
      TarvoxRig::Advance(*second, 200);
      if (!asker_ticks_first) TarvoxRig::Advance(*first, 200);
    }
    EXPECT_EQ(first->rig.events.fired, std::vector<std::string>{"I0001A"}) << asker_ticks_first;
    EXPECT_TRUE(second->rig.events.fired.empty()) << asker_ticks_first;
    EXPECT_EQ(second->ctrl->ReqLastData(), tarvox::NoHistoryAnswer()) << "the second asked nothing";
    EXPECT_EQ(first->ctrl->ReqLastData(), "I0001A");
  }
}

// The answer to a later request by another control is not the earlier
// asker's: no event, and no last answer.
TEST(Module, TheLastRequestSentDecidesWhoseTheAnswerIs) {
  TarvoxRig rig;
  auto first = rig.NewControl();
  auto second = rig.NewControl();
  rig.Ask(*first);
  rig.Ask(*second);
  rig.agent.SetAnswer("I0001B");
  rig.agent.SetFlag('1');
  rig.status.Set("AppStatus", "1");
  TarvoxRig::Advance(*first, 400);
  TarvoxRig::Advance(*second, 400);
  EXPECT_TRUE(first->rig.events.fired.empty());
  EXPECT_EQ(second->rig.events.fired, std::vector<std::string>{"I0001B"});
  EXPECT_EQ(first->ctrl->ReqLastData(), tarvox::NoHistoryAnswer());
}

// Controls on different pages (modules) of one PC share the status file:
// the other page's control, and one created after the answer, get nothing.
TEST(Module, AnotherPagesControlGetsNeitherTheAnswerNorTheLastAnswer) {
  TarvoxRig rig;
  auto a = rig.NewControl();
  tarvox::TarvoxModule page_b;
  ControlRig b_rig;
  tarvox::CTarvoxCtrl b(page_b, rig.services, b_rig.Site());
  b.OnCreate();
  rig.Ask(*a);
  rig.agent.SetAnswer("I0002AA");
  rig.agent.SetFlag('1');
  rig.status.Set("AppStatus", "1");
  b_rig.window.Advance(600, [&](unsigned id) { b.OnTimer(id); });
  TarvoxRig::Advance(*a, 200);
  EXPECT_EQ(a->rig.events.fired, std::vector<std::string>{"I0002AA"});
  EXPECT_TRUE(b_rig.events.fired.empty());
  rig.files.files[kAnswerFile] = "I0002AA";
  a->ctrl->OnDestroy();
  a.reset();  // the asker's page closed
  b_rig.window.Advance(600, [&](unsigned id) { b.OnTimer(id); });
  EXPECT_TRUE(b_rig.events.fired.empty());
  EXPECT_EQ(b.ReqLastData(), tarvox::NoHistoryAnswer());
  b.OnDestroy();
}

TEST(Module, EventsFollowTheNewestLiveControlWhenTheLastOneGoes) {
  TarvoxRig rig;
  auto first = rig.NewControl();
  auto second = rig.NewControl();
  auto third = rig.NewControl();
  third->ctrl->OnDestroy();
  third.reset();
  EXPECT_EQ(rig.module.last_ctrl(), second->ctrl.get());
  second->ctrl->OnDestroy();
  second.reset();
  EXPECT_EQ(rig.module.last_ctrl(), first->ctrl.get());
  rig.Ask(*first);
  rig.agent.SetAnswer("I0001B");
  rig.agent.SetFlag('1');
  TarvoxRig::Advance(*first, 200);
  EXPECT_EQ(first->rig.events.fired, std::vector<std::string>{"I0001B"});
  first.reset();
  EXPECT_EQ(rig.module.last_ctrl(), nullptr);
  EXPECT_EQ(rig.module.live_controls(), 0u);
}

TEST(Module, DestroyingAnOlderControlLeavesTheLastOne) {
  TarvoxRig rig;
  auto first = rig.NewControl();
  auto second = rig.NewControl();
  first.reset();
  EXPECT_EQ(rig.module.last_ctrl(), second->ctrl.get());
}

TEST(Module, AnEventFoundByOnePagesControlNeverReachesAnotherPage) {
  // Two pages: two modules over the same agent. The second page's control
  // is the newest of all, yet the first page's answer stays on that page.
  TarvoxRig page_a;
  auto a = page_a.NewControl();
  TarvoxRig page_b;
  page_b.agent.answer = page_a.agent.answer;
  page_b.agent.flag = page_a.agent.flag;
  auto b = page_b.NewControl();
  page_a.Ask(*a);
  page_a.agent.SetAnswer("I0002AA");
  page_a.agent.SetFlag('1');
  TarvoxRig::Advance(*a, 200);
  EXPECT_EQ(a->rig.events.fired, std::vector<std::string>{"I0002AA"});
  EXPECT_TRUE(b->rig.events.fired.empty());
}

}  // namespace
}  // namespace tarvox_test

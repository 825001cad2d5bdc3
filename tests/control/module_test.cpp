// The module-wide control that events go through: per module (one page),
// the most recently constructed control; never another module's.
#include <gtest/gtest.h>

#include "control_fakes.h"

namespace tarvox_test {
namespace {

TEST(Module, EveryEventOfAModuleGoesThroughItsLastControl) {
  TarvoxRig rig;
  auto first = rig.NewControl();
  auto second = rig.NewControl();
  EXPECT_EQ(rig.module.last_ctrl(), second->ctrl.get());
  rig.agent.SetAnswer("I0001A");
  rig.agent.SetFlag('1');
  TarvoxRig::Advance(*first, 200);  // the first control finds the answer
  EXPECT_TRUE(first->rig.events.fired.empty());
  EXPECT_EQ(second->rig.events.fired, std::vector<std::string>{"I0001A"});
  // The second finds it through the status key and fires it too.
  rig.status.Set("AppStatus", "1");
  TarvoxRig::Advance(*second, 200);
  EXPECT_EQ(second->rig.events.fired.size(), 2u);
  EXPECT_TRUE(first->rig.events.fired.empty());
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
  page_a.agent.SetAnswer("I0002AA");
  page_a.agent.SetFlag('1');
  TarvoxRig::Advance(*a, 200);
  EXPECT_EQ(a->rig.events.fired, std::vector<std::string>{"I0002AA"});
  EXPECT_TRUE(b->rig.events.fired.empty());
}

}  // namespace
}  // namespace tarvox_test

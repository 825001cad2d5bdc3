// The desktop loop's pauses: while the probe's clock pauses, the display's
// own events run but nothing of the agent's loop is delivered (no handle,
// no timer); and the boxes other threads ask for are shown by the loop.
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop_loop_support.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "shell/main_thread_notifier.h"
#include "shell/painting_clock.h"

namespace {

using namespace std::chrono_literals;

class DesktopPauseTest : public ::testing::Test {
 protected:
  platform::IDesktopLoop& loop_ = shell_test::DesktopLoop();
  varnik::PaintingClock clock_{platform::SystemClock(), loop_};
};

TEST_F(DesktopPauseTest, APauseDeliversNoWatchedHandleAndNoTimerOfTheLoopButTheyComeAfter) {
  platform::PostedMessageQueue queue;
  int delivered = 0;
  loop_.WatchReadable(queue.wait_handle(), [&] {
    platform::WindowMessage m;
    while (queue.Take(m)) ++delivered;
  });
  bool timer_ran = false;
  loop_.StartTimer(10, [&] { timer_ran = true; });
  ASSERT_TRUE(queue.Post({0x0401, 0, 0}));
  const std::uint32_t start = platform::SystemClock().TickCount();
  clock_.Sleep(150);
  EXPECT_GE(platform::SystemClock().TickCount() - start, 150u) << "the pause lasts as long as asked";
  EXPECT_EQ(delivered, 0) << "a POS request or the watch thread's notice waits";
  EXPECT_FALSE(timer_ran);
  EXPECT_TRUE(shell_test::ServeUntil([&] { return delivered == 1 && timer_ran; }, 5s));
  loop_.StopWatching(queue.wait_handle());
}

TEST_F(DesktopPauseTest, TheDisplaysOwnEventsRunDuringAPause) {
  bool painted = false;
  QTimer::singleShot(5, [&] { painted = true; });
  clock_.Sleep(150);
  EXPECT_TRUE(painted);
}

TEST_F(DesktopPauseTest, AWaitForAValueEndsWhenAnotherThreadChangesIt) {
  std::atomic<int> value{1};
  std::thread changer([&] {
    std::this_thread::sleep_for(50ms);
    value.store(2);
    platform::WakeSleepers(value);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(clock_.SleepWhile(value, 1, 20000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "it ended when the value changed";
  changer.join();
  // A value that does not change waits out its time and says so.
  EXPECT_FALSE(clock_.SleepWhile(value, 2, 30));
  EXPECT_TRUE(clock_.SleepWhile(value, 1, 30)) << "already changed";
}

TEST_F(DesktopPauseTest, TheLoopShowsTheBoxesOtherThreadsAskedFor) {
  class Boxes final : public platform::INotifier {
   public:
    void ShowMessage(std::string_view text, std::string_view /*caption*/) override {
      texts.emplace_back(text);
      threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;
  } boxes;
  varnik::MainThreadNotifier notifier(boxes);
  std::thread([&] { notifier.ShowMessage("before the loop serves", "Varnik"); }).join();
  notifier.Serve(&loop_);
  EXPECT_TRUE(shell_test::ServeUntil([&] { return boxes.texts.size() == 1; }, 5s));
  std::thread([&] { notifier.ShowMessage("while it serves", "Varnik"); }).join();
  EXPECT_TRUE(shell_test::ServeUntil([&] { return boxes.texts.size() == 2; }, 5s));
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "before the loop serves");
  EXPECT_EQ(boxes.texts[1], "while it serves");
  for (const auto& thread : boxes.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  notifier.Serve(nullptr);
  // During a pause of the probe the box waits.
  std::thread([&] { notifier.ShowMessage("during a pause", "Varnik"); }).join();
  notifier.Serve(&loop_);
  clock_.Sleep(100);
  EXPECT_EQ(boxes.texts.size(), 2u);
  EXPECT_TRUE(shell_test::ServeUntil([&] { return boxes.texts.size() == 3; }, 5s));
  notifier.Serve(nullptr);
}

}  // namespace

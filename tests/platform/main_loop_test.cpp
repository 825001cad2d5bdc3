#include "platform/main_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "loop_harness.h"
#include "platform/message_queue.h"
#include "posix/descriptor.h"
#include "rurivo/shared.h"

namespace {

using platform::posix::WaitHandleOf;
using testing_support::LoopHarness;

// A non-blocking pipe: readable while it holds bytes.
class Pipe {
 public:
  Pipe() {
    // On failure both ends are -1, so later calls fail with EBADF instead of reaching some other
    // descriptor.
    if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return fds_[0]; }
  platform::WaitHandle handle() const { return WaitHandleOf(fds_[0]); }
  void Put(int count) {
    for (int i = 0; i < count; ++i) (void)!::write(fds_[1], "x", 1);
  }
  bool TakeOne() {
    char c = 0;
    return ::read(fds_[0], &c, 1) == 1;
  }
  int Pending() const {
    int n = 0;
    return ::ioctl(fds_[0], FIONREAD, &n) == 0 ? n : -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The same rules hold for the headless agent's poll and for Qt's loop.
struct LoopKind {
  const char* name;
  std::unique_ptr<platform::IMainLoop> (*make)();
};

void PrintTo(const LoopKind& kind, std::ostream* out) { *out << kind.name; }

class MainLoopTest : public ::testing::TestWithParam<LoopKind> {
 protected:
  std::unique_ptr<platform::IMainLoop> loop_ = GetParam().make();
  LoopHarness harness_{*loop_};
};

INSTANTIATE_TEST_SUITE_P(Loops, MainLoopTest,
                         ::testing::Values(LoopKind{"Poll", testing_support::MakeHeadlessLoop},
                                           LoopKind{"Qt", testing_support::MakeQtLoop}),
                         [](const ::testing::TestParamInfo<LoopKind>& kind) {
                           return std::string(kind.param.name);
                         });

TEST_P(MainLoopTest, HandlerRunsWhileReadableUntilItStopsWatchingItself) {
  Pipe a;
  Pipe b;
  a.Put(5);
  int a_calls = 0;
  int b_calls = 0;
  // Lives in the handler: freeing the handler under its own call would show
  // (AddressSanitizer) when the text is read after StopWatching.
  const std::string tag(64, 't');
  loop_->WatchReadable(a.handle(), [&, tag] {
    ASSERT_TRUE(a.TakeOne());
    if (++a_calls < 3) return;
    loop_->StopWatching(a.handle());
    EXPECT_EQ(tag[63], 't');
    // Watched from inside a handler; it needs two more turns of the loop,
    // in which `a` (still readable) must not run again.
    loop_->WatchReadable(b.handle(), [&] {
      b.TakeOne();
      if (++b_calls == 2) loop_->Quit(7);
    });
    b.Put(2);
  });

  EXPECT_EQ(harness_.Run(), 7);
  EXPECT_EQ(a_calls, 3);
  EXPECT_EQ(a.Pending(), 2);
  EXPECT_EQ(b_calls, 2);
}

TEST_P(MainLoopTest, WatchingAgainFromInsideTheHandlerReplacesIt) {
  Pipe a;
  a.Put(2);
  std::vector<std::string> seen;
  const std::string first(64, '1');
  loop_->WatchReadable(a.handle(), [&, first] {
    a.TakeOne();
    loop_->WatchReadable(a.handle(), [&] {
      a.TakeOne();
      seen.push_back("second");
      loop_->Quit(42);
    });
    seen.push_back(first.substr(0, 3));  // the replaced handler is still whole
  });

  EXPECT_EQ(harness_.Run(), 42);
  EXPECT_EQ(seen, (std::vector<std::string>{"111", "second"}));
}

TEST_P(MainLoopTest, ANumberWatchedAgainAfterItsFileChangedServesTheNewFile) {
  Pipe a;
  Pipe b;
  a.Put(1);
  const int number = a.read_end();
  int old_calls = 0;
  int new_calls = 0;
  loop_->WatchReadable(WaitHandleOf(number), [&] {
    ++old_calls;
    loop_->StopWatching(WaitHandleOf(number));
    // As a new client's descriptor takes the number of one just closed.
    ASSERT_EQ(::dup2(b.read_end(), number), number);
    loop_->WatchReadable(WaitHandleOf(number), [&] {
      ++new_calls;
      char c = 0;
      (void)!::read(number, &c, 1);
      loop_->Quit(3);
    });
    b.Put(1);
  });

  EXPECT_EQ(harness_.Run(), 3);
  EXPECT_EQ(old_calls, 1);
  EXPECT_EQ(new_calls, 1);
}

TEST_P(MainLoopTest, QuitEndsRunWithItsCodeOnceTheHandlerHasReturned) {
  Pipe a;
  for (const int code : {0, 1, 7, 255, -1, 1000}) {
    SCOPED_TRACE(code);
    bool handler_finished = false;
    loop_->WatchReadable(a.handle(), [&] {
      a.TakeOne();
      loop_->Quit(code);
      handler_finished = true;
    });
    a.Put(1);
    EXPECT_EQ(harness_.Run(), code);
    EXPECT_TRUE(handler_finished);
  }
}

TEST_P(MainLoopTest, QuitBeforeRunEndsTheNextRunAtOnce) {
  Pipe a;
  a.Put(1);
  int calls = 0;
  loop_->WatchReadable(a.handle(), [&] {
    ++calls;
    a.TakeOne();
    loop_->Quit(8);
  });
  loop_->Quit(5);
  EXPECT_EQ(harness_.Run(), 5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(harness_.Run(), 8);
  EXPECT_EQ(calls, 1);
}

TEST_P(MainLoopTest, TerminationSignalsRunTheHandlerOnTheLoop) {
  const std::thread::id loop_thread = std::this_thread::get_id();
  int calls = 0;
  bool on_loop_thread = true;
  ASSERT_TRUE(loop_->WatchTerminationSignals([&] {
    ++calls;
    on_loop_thread = on_loop_thread && std::this_thread::get_id() == loop_thread;
    loop_->Quit(100 + calls);
  }));
  int expected_calls = 0;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // Not taken over, any of these would end the test program here.
    ASSERT_EQ(::raise(signal_number), 0);
    ++expected_calls;
    EXPECT_EQ(harness_.Run(), 100 + expected_calls);
    EXPECT_EQ(calls, expected_calls);
  }
  EXPECT_TRUE(on_loop_thread);
}

TEST_P(MainLoopTest, ThreadsStartedAfterwardsLeaveTheSignalsToTheLoop) {
  ASSERT_TRUE(loop_->WatchTerminationSignals([&] { loop_->Quit(11); }));
  std::atomic<bool> blocked_in_thread{false};
  std::thread sender([&] {
    sigset_t mask;
    sigemptyset(&mask);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked_in_thread = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1 &&
                        sigismember(&mask, SIGHUP) == 1;
    // To the whole process, as `kill` from outside sends it.
    ::kill(::getpid(), SIGTERM);
  });
  EXPECT_EQ(harness_.Run(), 11);
  sender.join();
  EXPECT_TRUE(blocked_in_thread);
}

TEST_P(MainLoopTest, PostsFromAnotherThreadArriveWholeAndInOrder) {
  constexpr std::uint64_t kCount = 5000;
  platform::PostedMessageQueue queue;
  std::vector<platform::WindowMessage> taken;
  taken.reserve(kCount);
  loop_->WatchReadable(queue.wait_handle(), [&] {
    platform::WindowMessage message;
    while (queue.Take(message)) taken.push_back(message);
    if (taken.size() == kCount) loop_->Quit(0);
  });
  std::thread poster([&] {
    for (std::uint64_t i = 0; i < kCount; ++i) {
      const platform::WindowMessage message{rurivo::kWmTerminalData, i, -static_cast<std::int64_t>(i)};
      while (!queue.Post(message)) std::this_thread::yield();
      if (i % 700 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(harness_.Run(), 0);
  poster.join();

  ASSERT_EQ(taken.size(), kCount);
  for (std::uint64_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(taken[i].message, rurivo::kWmTerminalData);
    ASSERT_EQ(taken[i].wparam, i);
    ASSERT_EQ(taken[i].lparam, -static_cast<std::int64_t>(i));
  }
}

TEST_P(MainLoopTest, TimersRunOnceInTheOrderOfTheirDeadlinesAndAStoppedOneNever) {
  // Deadlines far apart, so that a slow machine (a sanitizer build on two
  // busy cores) starting them does not change their order.
  std::vector<int> ran;
  const auto started = std::chrono::steady_clock::now();
  loop_->StartTimer(300, [&] {
    ran.push_back(300);
    loop_->Quit(1);
  });
  const platform::IMainLoop::TimerId stopped = loop_->StartTimer(50, [&] { ran.push_back(-1); });
  ASSERT_NE(stopped, 0u);
  loop_->StartTimer(150, [&] { ran.push_back(150); });
  loop_->StartTimer(0, [&] { ran.push_back(0); });
  loop_->StopTimer(stopped);
  loop_->StopTimer(stopped);  // a second stop finds nothing
  EXPECT_EQ(harness_.Run(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(ran, (std::vector<int>{0, 150, 300}));
  EXPECT_EQ(loop_->StartTimer(0, nullptr), 0u) << "a timer without a handler is refused";
}

TEST_P(MainLoopTest, ATimerThatRestartsItselfAtZeroLeavesRoomForTheHandles) {
  Pipe a;
  a.Put(1);
  int ticks = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    loop_->StartTimer(0, tick);
  };
  loop_->StartTimer(0, tick);
  loop_->WatchReadable(a.handle(), [&] {
    a.TakeOne();
    loop_->Quit(4);
  });
  EXPECT_EQ(harness_.Run(), 4);
  EXPECT_LT(ticks, 1000);
}

}  // namespace

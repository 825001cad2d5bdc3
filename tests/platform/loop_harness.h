// Runs a real main loop in a test: with a time limit, so that a fault ends
// the test instead of hanging it, and with a way for other threads to end it.
#pragma once

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/main_loop.h"
#include "platform/qt_main_loop.h"
#include "posix/descriptor.h"

namespace testing_support {

// The headless agent's loop (a poll, no toolkit).
inline std::unique_ptr<platform::IMainLoop> MakeHeadlessLoop() {
  static int argc = 1;
  static char name[] = "platform_window_tests";
  static char* argv[] = {name, nullptr};
  return platform::CreateHeadlessMainLoop(argc, argv);
}

// The loop over Qt's event loop (a QCoreApplication), where a handler's own
// nested loop (a modal dialog's) keeps serving; one at a time.
inline std::unique_ptr<platform::IMainLoop> MakeQtLoop() {
  static int argc = 1;
  static char name[] = "platform_window_tests";
  static char* argv[] = {name, nullptr};
  return platform::CreateQtMainLoop(argc, argv);
}

class LoopHarness {
 public:
  // What Run returns when the time limit ended the loop.
  static constexpr int kTimedOut = 199;

  explicit LoopHarness(platform::IMainLoop& loop) : loop_(loop) {
    if (::pipe2(finish_, O_CLOEXEC | O_NONBLOCK) != 0) finish_[0] = finish_[1] = -1;
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    loop_.WatchReadable(platform::posix::WaitHandleOf(finish_[0]), [this] {
      unsigned char code = 0;
      if (::read(finish_[0], &code, 1) == 1) loop_.Quit(code);
    });
    loop_.WatchReadable(platform::posix::WaitHandleOf(timer_), [this] { loop_.Quit(kTimedOut); });
  }
  ~LoopHarness() {
    loop_.StopWatching(platform::posix::WaitHandleOf(finish_[0]));
    loop_.StopWatching(platform::posix::WaitHandleOf(timer_));
    ::close(finish_[0]);
    ::close(finish_[1]);
    ::close(timer_);
  }
  LoopHarness(const LoopHarness&) = delete;
  LoopHarness& operator=(const LoopHarness&) = delete;

  // Thread-safe: makes Run return `code` (0 to 255).
  void Finish(int code = 0) {
    const auto byte = static_cast<unsigned char>(code);
    (void)!::write(finish_[1], &byte, 1);
  }

  // Runs the loop for at most `limit`.
  int Run(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    itimerspec timer_value{};
    timer_value.it_value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    timer_value.it_value.tv_nsec = static_cast<long>(limit.count() % 1000) * 1000000L;
    ::timerfd_settime(timer_, 0, &timer_value, nullptr);
    const int code = loop_.Run();
    const itimerspec off{};
    ::timerfd_settime(timer_, 0, &off, nullptr);
    std::uint64_t expired = 0;
    (void)!::read(timer_, &expired, sizeof expired);
    return code;
  }

 private:
  platform::IMainLoop& loop_;
  int finish_[2] = {-1, -1};
  int timer_ = -1;
};

}  // namespace testing_support

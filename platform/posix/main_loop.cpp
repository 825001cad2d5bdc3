// The headless agent's main loop without a toolkit: one ppoll over the
// watched descriptors, the termination signals read from a signalfd, and
// one-shot timers kept in a small table whose earliest deadline is the poll's
// time limit. With nothing due it sleeps in the kernel: no wake-up at rest.
#include "platform/main_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "posix/descriptor.h"
#include "posix/termination_signals.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class PollMainLoop final : public IMainLoop {
 public:
  PollMainLoop() {
    // Room for the agent's usual handles and timers, so that the loop does
    // not grow its tables while it serves.
    watches_.reserve(16);
    polled_.reserve(16);
    polled_watches_.reserve(16);
    timers_.reserve(8);
  }
  ~PollMainLoop() override {
    if (signal_fd_ >= 0) ::close(signal_fd_);
    // The termination signals stay blocked: the process is ending, and
    // unblocking one that is pending would kill it instead of asking it.
  }
  PollMainLoop(const PollMainLoop&) = delete;
  PollMainLoop& operator=(const PollMainLoop&) = delete;

  void WatchReadable(WaitHandle handle, Handler on_readable) override;
  void StopWatching(WaitHandle handle) override;
  bool WatchTerminationSignals(Handler on_signal) override;
  TimerId StartTimer(unsigned milliseconds, Handler on_timeout) override;
  void StopTimer(TimerId id) override;
  int Run() override;
  void Quit(int exit_code) override;

 private:
  struct Watch {
    int fd = -1;
    Handler handler;
  };
  struct Timer {
    TimerId id = 0;
    std::uint64_t sequence = 0;  // the order of starting: a timer started by a timer waits a round
    Clock::time_point due;
    Handler handler;
  };

  void PollOnce();
  void RunDueTimers();
  // The poll's limit: until the earliest timer, or for ever without one.
  const timespec* TimeLimit(timespec& storage) const;

  // A shared owner per watch, so that a handler that stops or replaces its
  // own watch keeps running on a live object.
  std::vector<std::shared_ptr<Watch>> watches_;
  std::vector<pollfd> polled_;
  std::vector<std::shared_ptr<Watch>> polled_watches_;  // beside polled_, for one round
  std::vector<Timer> timers_;
  TimerId next_timer_ = 0;
  std::uint64_t next_sequence_ = 0;
  std::uint64_t round_ = 0;  // rounds of PollOnce begun, nested ones included
  int signal_fd_ = -1;
  bool quit_requested_ = false;
  int quit_code_ = 0;
};

void PollMainLoop::WatchReadable(WaitHandle handle, Handler on_readable) {
  const int fd = posix::DescriptorOf(handle);
  if (fd < 0 || !on_readable) return;
  StopWatching(handle);
  auto watch = std::make_shared<Watch>();
  watch->fd = fd;
  watch->handler = std::move(on_readable);
  watches_.push_back(std::move(watch));
}

void PollMainLoop::StopWatching(WaitHandle handle) {
  const int fd = posix::DescriptorOf(handle);
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if ((*it)->fd != fd) continue;
    // A round under way may still hold it: it is skipped there because it is
    // no longer in the table.
    watches_.erase(it);
    return;
  }
}

bool PollMainLoop::WatchTerminationSignals(Handler on_signal) {
  if (!on_signal) return false;
  const int fd = posix::TakeOverTerminationSignals(signal_fd_);
  if (fd < 0) return false;
  signal_fd_ = fd;
  WatchReadable(posix::WaitHandleOf(signal_fd_), [fd, handler = std::move(on_signal)] {
    // One signal per call.
    if (posix::TakeOneTerminationSignal(fd)) handler();
  });
  return true;
}

IMainLoop::TimerId PollMainLoop::StartTimer(unsigned milliseconds, Handler on_timeout) {
  if (!on_timeout) return 0;
  if (++next_timer_ == 0) ++next_timer_;
  timers_.push_back(Timer{next_timer_, ++next_sequence_,
                          Clock::now() + std::chrono::milliseconds(milliseconds), std::move(on_timeout)});
  return next_timer_;
}

void PollMainLoop::StopTimer(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->id != id) continue;
    timers_.erase(it);
    return;
  }
}

const timespec* PollMainLoop::TimeLimit(timespec& storage) const {
  if (timers_.empty()) return nullptr;
  Clock::time_point earliest = timers_.front().due;
  for (const Timer& timer : timers_) {
    if (timer.due < earliest) earliest = timer.due;
  }
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - Clock::now());
  const std::int64_t nanoseconds = left.count() > 0 ? left.count() : 0;
  storage.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  storage.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return &storage;
}

void PollMainLoop::RunDueTimers() {
  // Only timers started before this round run in it, so that a handler that
  // starts a timer of 0 ms does not keep the loop from its handles.
  const std::uint64_t started_before = next_sequence_;
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < timers_.size() && !quit_requested_;) {
    Timer& timer = timers_[i];
    if (timer.sequence > started_before || timer.due > now) {
      ++i;
      continue;
    }
    // Forgotten before the handler runs, so that it may start or stop
    // timers; the table may change under it, so the scan starts again.
    Handler handler = std::move(timer.handler);
    timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
    handler();
    i = 0;
  }
}

void PollMainLoop::PollOnce() {
  const std::uint64_t this_round = ++round_;
  polled_.clear();
  polled_watches_.clear();
  for (const std::shared_ptr<Watch>& watch : watches_) {
    polled_.push_back(pollfd{watch->fd, POLLIN, 0});
    polled_watches_.push_back(watch);
  }
  timespec storage{};
  const int ready = ::ppoll(polled_.data(), polled_.size(), TimeLimit(storage), nullptr);
  if (ready < 0 && errno != EINTR) {
    // Nothing that a retry would mend (the table is checked when it is
    // made); waiting out the time limit keeps the timers running.
    polled_.clear();
  }
  for (std::size_t i = 0; ready > 0 && i < polled_.size() && !quit_requested_; ++i) {
    // POLLHUP and POLLERR count as readable, as a read then reports them.
    if ((polled_[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    const std::shared_ptr<Watch> watch = polled_watches_[i];
    bool still_watched = false;
    for (const std::shared_ptr<Watch>& current : watches_) still_watched = still_watched || current == watch;
    if (!still_watched) continue;  // stopped or replaced by an earlier handler of this round
    if ((polled_[i].revents & POLLNVAL) != 0) {
      // A closed descriptor that is still watched would make every poll
      // return at once: it is forgotten.
      StopWatching(posix::WaitHandleOf(watch->fd));
      continue;
    }
    watch->handler();
    // A handler that ran a loop of its own (Run inside a handler) polled
    // with the same tables: this round's results are gone, the next round
    // polls again.
    if (round_ != this_round) return;
  }
  polled_watches_.clear();
  if (!quit_requested_) RunDueTimers();
}

int PollMainLoop::Run() {
  while (!quit_requested_) PollOnce();
  quit_requested_ = false;
  return quit_code_;
}

void PollMainLoop::Quit(int exit_code) {
  quit_requested_ = true;
  quit_code_ = exit_code;
}

}  // namespace

std::unique_ptr<IMainLoop> CreateHeadlessMainLoop(int& /*argc*/, char** /*argv*/) {
  return std::make_unique<PollMainLoop>();
}

}  // namespace platform

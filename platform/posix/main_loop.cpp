// The headless agent's main loop without a toolkit: one ppoll over the
// watched descriptors, the termination signals read from a signalfd, and
// one-shot timers kept in a small table whose earliest deadline is the poll's
// time limit. With nothing due it sleeps in the kernel: no wake-up at rest.
#include "platform/main_loop.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "common/id_counter.h"
#include "posix/descriptor.h"
#include "posix/termination_signals.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class PollMainLoop final : public posix::SignalWatchingLoop<IMainLoop> {
 public:
  PollMainLoop() {
    // Room for the agent's usual handles and timers, so that the loop does
    // not grow its tables while it serves.
    m_Watches.reserve(16);
    m_Polled.reserve(16);
    m_PolledWatches.reserve(16);
    m_Timers.reserve(8);
  }
  ~PollMainLoop() override = default;
  PollMainLoop(const PollMainLoop&) = delete;
  PollMainLoop& operator=(const PollMainLoop&) = delete;

  void WatchReadable(WaitHandle handle, Handler on_readable) override;
  void StopWatching(WaitHandle handle) override;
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
  std::vector<std::shared_ptr<Watch>> m_Watches;
  std::vector<pollfd> m_Polled;
  std::vector<std::shared_ptr<Watch>> m_PolledWatches;  // beside polled_, for one round
  std::vector<Timer> m_Timers;
  common::IdCounter m_TimerIds;
  std::uint64_t m_NextSequence = 0;
  std::uint64_t m_Round = 0;  // rounds of PollOnce begun, nested ones included
  bool m_QuitRequested = false;
  int m_QuitCode = 0;
};

void PollMainLoop::WatchReadable(WaitHandle handle, Handler on_readable) {
  const int fd = posix::DescriptorOf(handle);
  if (fd < 0 || !on_readable) return;
  StopWatching(handle);
  auto watch = std::make_shared<Watch>();
  watch->fd = fd;
  watch->handler = std::move(on_readable);
  m_Watches.push_back(std::move(watch));
}

void PollMainLoop::StopWatching(WaitHandle handle) {
  const int fd = posix::DescriptorOf(handle);
  for (auto it = m_Watches.begin(); it != m_Watches.end(); ++it) {
    if ((*it)->fd != fd) continue;
    // A round under way may still hold it: it is skipped there because it is
    // no longer in the table.
    m_Watches.erase(it);
    return;
  }
}

IMainLoop::TimerId PollMainLoop::StartTimer(unsigned milliseconds, Handler on_timeout) {
  if (!on_timeout) return 0;
  const TimerId id = m_TimerIds.Next();
  m_Timers.push_back(Timer{id, ++m_NextSequence, Clock::now() + std::chrono::milliseconds(milliseconds),
                           std::move(on_timeout)});
  return id;
}

void PollMainLoop::StopTimer(TimerId id) {
  for (auto it = m_Timers.begin(); it != m_Timers.end(); ++it) {
    if (it->id != id) continue;
    m_Timers.erase(it);
    return;
  }
}

const timespec* PollMainLoop::TimeLimit(timespec& storage) const {
  if (m_Timers.empty()) return nullptr;
  Clock::time_point earliest = m_Timers.front().due;
  for (const Timer& timer : m_Timers) {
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
  const std::uint64_t started_before = m_NextSequence;
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < m_Timers.size() && !m_QuitRequested;) {
    Timer& timer = m_Timers[i];
    if (timer.sequence > started_before || timer.due > now) {
      ++i;
      continue;
    }
    // Forgotten before the handler runs, so that it may start or stop
    // timers; the table may change under it, so the scan starts again.
    Handler handler = std::move(timer.handler);
    m_Timers.erase(m_Timers.begin() + static_cast<std::ptrdiff_t>(i));
    handler();
    i = 0;
  }
}

void PollMainLoop::PollOnce() {
  const std::uint64_t this_round = ++m_Round;
  m_Polled.clear();
  m_PolledWatches.clear();
  for (const std::shared_ptr<Watch>& watch : m_Watches) {
    m_Polled.push_back(pollfd{watch->fd, POLLIN, 0});
    m_PolledWatches.push_back(watch);
  }
  timespec storage{};
  const int ready = ::ppoll(m_Polled.data(), m_Polled.size(), TimeLimit(storage), nullptr);
  if (ready < 0 && errno != EINTR) {
    // Nothing that a retry would mend (the table is checked when it is
    // made); waiting out the time limit keeps the timers running.
    m_Polled.clear();
  }
  for (std::size_t i = 0; ready > 0 && i < m_Polled.size() && !m_QuitRequested; ++i) {
    // POLLHUP and POLLERR count as readable, as a read then reports them.
    if ((m_Polled[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    const std::shared_ptr<Watch> watch = m_PolledWatches[i];
    bool still_watched = false;
    for (const std::shared_ptr<Watch>& current : m_Watches) still_watched = still_watched || current == watch;
    if (!still_watched) continue;  // stopped or replaced by an earlier handler of this round
    if ((m_Polled[i].revents & POLLNVAL) != 0) {
      // A closed descriptor that is still watched would make every poll
      // return at once: it is forgotten.
      StopWatching(posix::WaitHandleOf(watch->fd));
      continue;
    }
    watch->handler();
    // A handler that ran a loop of its own (Run inside a handler) polled
    // with the same tables: this round's results are gone, the next round
    // polls again.
    if (m_Round != this_round) return;
  }
  m_PolledWatches.clear();
  if (!m_QuitRequested) RunDueTimers();
}

int PollMainLoop::Run() {
  while (!m_QuitRequested) PollOnce();
  m_QuitRequested = false;
  return m_QuitCode;
}

void PollMainLoop::Quit(int exit_code) {
  m_QuitRequested = true;
  m_QuitCode = exit_code;
}

}  // namespace

std::unique_ptr<IMainLoop> CreateHeadlessMainLoop(int& /*argc*/, char** /*argv*/) {
  return std::make_unique<PollMainLoop>();
}

}  // namespace platform

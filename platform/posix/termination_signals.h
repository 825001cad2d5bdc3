// The termination signals (SIGTERM, SIGINT, SIGHUP) taken over by a main
// loop: blocked in the calling thread, and so in every thread it starts from
// then on, and read from a signalfd on the loop's thread instead. Both loops
// of Linux (the poll and Qt's) watch them alike; the sockets' waits look at
// the same set.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <utility>

#include "platform/main_loop.h"
#include "posix/descriptor.h"

namespace platform::posix {

inline sigset_t TerminationSignalSet() {
  sigset_t termination;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  sigaddset(&termination, SIGINT);
  sigaddset(&termination, SIGHUP);
  return termination;
}

// Blocks the signals and returns a non-blocking signalfd for them (or
// `existing` when it is one already), or -1 when they cannot be taken over.
inline int TakeOverTerminationSignals(int existing) {
  const sigset_t termination = TerminationSignalSet();
  if (::pthread_sigmask(SIG_BLOCK, &termination, nullptr) != 0) return -1;
  if (existing >= 0) return existing;
  return ::signalfd(-1, &termination, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Reads one signal from the signalfd: true when one was there. Another
// pending one keeps the descriptor readable.
inline bool TakeOneTerminationSignal(int fd) {
  signalfd_siginfo info;
  return ::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

// The termination watch of a loop over descriptors (`Loop` is IMainLoop or
// one derived from it): the signalfd is watched like any descriptor, and
// closed with the loop.
template <typename Loop>
class SignalWatchingLoop : public Loop {
 public:
  bool WatchTerminationSignals(IMainLoop::Handler on_signal) final {
    if (!on_signal) return false;
    const int fd = TakeOverTerminationSignals(m_SignalFd);
    if (fd < 0) return false;
    m_SignalFd = fd;
    this->WatchReadable(WaitHandleOf(fd), [fd, handler = std::move(on_signal)] {
      // One signal per call.
      if (TakeOneTerminationSignal(fd)) handler();
    });
    return true;
  }

 protected:
  SignalWatchingLoop() = default;
  ~SignalWatchingLoop() override {
    // The signals stay blocked: the process is ending, and unblocking one
    // that is pending would kill it instead of asking it.
    if (m_SignalFd >= 0) ::close(m_SignalFd);
  }

 private:
  int m_SignalFd = -1;
};

}  // namespace platform::posix

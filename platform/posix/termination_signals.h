// The termination signals (SIGTERM, SIGINT, SIGHUP) taken over by a main
// loop: blocked in the calling thread, and so in every thread it starts from
// then on, and read from a signalfd on the loop's thread instead.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform::posix {

// Blocks the signals and returns a non-blocking signalfd for them (or
// `existing` when it is one already), or -1 when they cannot be taken over.
inline int TakeOverTerminationSignals(int existing) {
  sigset_t termination;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  sigaddset(&termination, SIGINT);
  sigaddset(&termination, SIGHUP);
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

}  // namespace platform::posix

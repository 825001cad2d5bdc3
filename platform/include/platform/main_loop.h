// The agent's main (window) thread loop: it waits for readable handles (the
// window's socket and its clients, the posted-message queue, the
// termination signals) and runs their handlers one at a time. On Linux the
// headless loop is a plain poll and the desktop's is Qt's event loop, so that
// a modal dialog's own loop keeps serving.
#pragma once

#include <functional>
#include <memory>

#include "platform/wait_handle.h"

namespace platform {

// All of its operations are called on the loop's thread.
class IMainLoop {
 public:
  using Handler = std::function<void()>;
  virtual ~IMainLoop() = default;

  // Runs `on_readable` on the loop's thread whenever `handle` is readable,
  // until StopWatching. One handler per handle; watching again replaces it.
  // Safe to call from inside a handler. kNoWaitHandle is ignored.
  virtual void WatchReadable(WaitHandle handle, Handler on_readable) = 0;
  virtual void StopWatching(WaitHandle handle) = 0;

  // Runs `on_signal` on the loop's thread when the process is asked to end
  // (SIGTERM, SIGINT, SIGHUP on Linux), once per signal. Call before any
  // other thread starts: those signals are then blocked in every thread and
  // read by the loop (they stay blocked after the loop is gone). False when
  // the signals cannot be taken over.
  virtual bool WatchTerminationSignals(Handler on_signal) = 0;

  // Runs `on_timeout` once on the loop's thread, `milliseconds` from now.
  // The identifier (never 0) lets StopTimer cancel it before it runs; a
  // timer that has run or been stopped is forgotten.
  using TimerId = unsigned;
  virtual TimerId StartTimer(unsigned milliseconds, Handler on_timeout) = 0;
  virtual void StopTimer(TimerId id) = 0;

  // Runs until Quit; returns its exit code. After a Quit outside Run, the
  // next Run returns at once. Run may be called again after it returned.
  virtual int Run() = 0;
  // Makes Run return `exit_code` once the current handler has returned.
  virtual void Quit(int exit_code) = 0;
};

// The loop of a program without a display: no toolkit behind it (on Linux a
// poll over the watched descriptors), so the headless agent loads none.
// `argc` and `argv` must outlive the loop.
std::unique_ptr<IMainLoop> CreateHeadlessMainLoop(int& argc, char** argv);

}  // namespace platform

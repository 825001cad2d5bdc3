// IMainLoop over Qt's event loop: one QSocketNotifier per watched descriptor,
// the termination signals read from a signalfd. A modal dialog's own loop
// dispatches the same notifiers, so the window keeps serving while it is up.
// The desktop loop is the same loop over a QApplication, with a pause that
// lets the display paint while delivering nothing of this loop's own.
#include "platform/qt_main_loop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/desktop_loop.h"
#include "posix/descriptor.h"
#include "posix/termination_signals.h"

namespace platform {
namespace {

class QtMainLoop final : public IDesktopLoop {
 public:
  explicit QtMainLoop(std::unique_ptr<QCoreApplication> owned) : owned_(std::move(owned)) {}
  ~QtMainLoop() override;
  QtMainLoop(const QtMainLoop&) = delete;
  QtMainLoop& operator=(const QtMainLoop&) = delete;

  void WatchReadable(WaitHandle handle, Handler on_readable) override;
  void StopWatching(WaitHandle handle) override;
  bool WatchTerminationSignals(Handler on_signal) override;
  TimerId StartTimer(unsigned milliseconds, Handler on_timeout) override;
  void StopTimer(TimerId id) override;
  int Run() override;
  void Quit(int exit_code) override;
  void PaintFor(unsigned milliseconds) override;

 private:
  struct Watch {
    Handler handler;
    QSocketNotifier* notifier = nullptr;  // a child of notifiers_
    int running = 0;                      // > 1 when a handler runs a nested loop
    bool stopped = false;
    bool held = false;  // disabled by a paint pause, enabled again after it
  };

  void Dispatch(Watch* watch);
  void Hold();
  void Release();

  std::unique_ptr<QCoreApplication> owned_;  // null when the caller owns the application
  std::unique_ptr<QObject> notifiers_ = std::make_unique<QObject>();
  std::unordered_map<WaitHandle, std::unique_ptr<Watch>> watches_;
  std::unordered_map<TimerId, QTimer*> timers_;  // children of notifiers_
  TimerId next_timer_ = 0;
  int signal_fd_ = -1;
  bool quit_requested_ = false;
  int quit_code_ = 0;
  int holding_ = 0;  // paint pauses under way (they may nest)
  int running_ = 0;  // Run is under way
};

// A timer that comes due during a paint pause looks again this much later.
constexpr int kHeldTimerRetryMs = 10;

QtMainLoop::~QtMainLoop() {
  notifiers_.reset();  // no notifier may fire into a watch that is gone
  watches_.clear();
  if (signal_fd_ >= 0) ::close(signal_fd_);
  // The termination signals stay blocked: the process is ending, and
  // unblocking one that is pending would kill it instead of asking it.
}

void QtMainLoop::Dispatch(Watch* watch) {
  ++watch->running;
  watch->handler();
  // StopWatching from inside the handler left the watch to us.
  if (--watch->running == 0 && watch->stopped) delete watch;
}

void QtMainLoop::WatchReadable(WaitHandle handle, Handler on_readable) {
  const int fd = posix::DescriptorOf(handle);
  if (fd < 0 || !on_readable) return;
  StopWatching(handle);
  auto watch = std::make_unique<Watch>();
  watch->handler = std::move(on_readable);
  watch->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, notifiers_.get());
  if (holding_ > 0) {
    // Watched from now on, but served only once the pause is over.
    watch->notifier->setEnabled(false);
    watch->held = true;
  }
  Watch* raw = watch.get();
  QObject::connect(watch->notifier, &QSocketNotifier::activated, watch->notifier,
                   [this, raw] { Dispatch(raw); });
  watches_.emplace(handle, std::move(watch));
}

void QtMainLoop::StopWatching(WaitHandle handle) {
  const auto found = watches_.find(handle);
  if (found == watches_.end()) return;
  std::unique_ptr<Watch> watch = std::move(found->second);
  watches_.erase(found);
  watch->stopped = true;
  watch->notifier->setEnabled(false);
  if (watch->running == 0) {
    delete watch->notifier;
    return;
  }
  // Its handler is on the stack, inside the notifier's own event: Qt deletes
  // the notifier once that event is over, Dispatch the watch when the
  // handler returns.
  watch->notifier->deleteLater();
  (void)watch.release();  // Dispatch deletes it
}

bool QtMainLoop::WatchTerminationSignals(Handler on_signal) {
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

IMainLoop::TimerId QtMainLoop::StartTimer(unsigned milliseconds, Handler on_timeout) {
  if (!on_timeout) return 0;
  if (++next_timer_ == 0) ++next_timer_;
  const TimerId id = next_timer_;
  auto* timer = new QTimer(notifiers_.get());
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, handler = std::move(on_timeout)] {
    // Forgotten before the handler runs, so that it may start a new timer;
    // the handler is kept alive by the timer object until it is deleted.
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    QTimer* self = found->second;
    if (holding_ > 0) {
      self->start(kHeldTimerRetryMs);  // due, but not during a paint pause
      return;
    }
    timers_.erase(found);
    self->deleteLater();
    handler();
  });
  timers_.emplace(id, timer);
  timer->start(static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds));
  return id;
}

void QtMainLoop::StopTimer(TimerId id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  found->second->stop();
  found->second->deleteLater();
  timers_.erase(found);
}

int QtMainLoop::Run() {
  // A Quit before Run (a start-up handler that gave up) ends it at once;
  // QCoreApplication::exit would do nothing outside exec.
  int code = quit_code_;
  if (!quit_requested_) {
    ++running_;
    code = QCoreApplication::exec();
    --running_;
  }
  quit_requested_ = false;
  return code;
}

void QtMainLoop::Quit(int exit_code) {
  quit_requested_ = true;
  quit_code_ = exit_code;
  // Outside Run there is no loop of ours to end; telling Qt anyway would
  // make every event loop started before the next Run (a dialog's, a
  // message box's) end at once.
  if (running_ > 0) QCoreApplication::exit(exit_code);
}

void QtMainLoop::Hold() {
  if (holding_++ > 0) return;
  for (auto& [handle, watch] : watches_) {
    if (!watch->notifier->isEnabled()) continue;
    watch->notifier->setEnabled(false);
    watch->held = true;
  }
}

void QtMainLoop::Release() {
  if (--holding_ > 0) return;
  for (auto& [handle, watch] : watches_) {
    if (!watch->held) continue;
    watch->held = false;
    watch->notifier->setEnabled(true);
  }
}

void QtMainLoop::PaintFor(unsigned milliseconds) {
  // The window system's events (expose, docking, a balloon's timer) are
  // served; user input waits in Qt's queue, and this loop's handles and
  // timers wait with their notifiers disabled.
  const int limit = static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds);
  QElapsedTimer elapsed;
  elapsed.start();
  Hold();
  QEventLoop pause;
  QTimer::singleShot(limit, Qt::PreciseTimer, &pause, &QEventLoop::quit);
  pause.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
  Release();
  // Once the application is told to end, event loops return at once: the
  // rest of the pause is slept, never spun.
  const qint64 left = limit - elapsed.elapsed();
  if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

}  // namespace

std::unique_ptr<IMainLoop> CreateMainLoopOver(QCoreApplication& /*application*/) {
  // Qt's loop is reached through QCoreApplication's static calls; the
  // reference says that the application exists.
  return std::make_unique<QtMainLoop>(nullptr);
}

std::unique_ptr<IDesktopLoop> CreateDesktopMainLoop(int& argc, char** argv) {
  if (QCoreApplication::instance() != nullptr) return std::make_unique<QtMainLoop>(nullptr);
  std::unique_ptr<QCoreApplication> application = std::make_unique<QApplication>(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  // The agent lives in the tray: closing its last dialog must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  return std::make_unique<QtMainLoop>(std::move(application));
}

std::unique_ptr<IMainLoop> CreateQtMainLoop(int& argc, char** argv) {
  if (QCoreApplication* existing = QCoreApplication::instance()) return CreateMainLoopOver(*existing);
  auto application = std::make_unique<QCoreApplication>(argc, argv);
  // Qt sets the C library to the user's locale; numbers in the agent's
  // files and messages are written the C way, as before Qt started.
  std::setlocale(LC_NUMERIC, "C");
  return std::make_unique<QtMainLoop>(std::move(application));
}

}  // namespace platform

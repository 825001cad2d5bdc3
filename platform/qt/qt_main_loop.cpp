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

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <clocale>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/id_counter.h"
#include "platform/desktop_loop.h"
#include "posix/descriptor.h"
#include "posix/termination_signals.h"

namespace platform {
namespace {

class QtMainLoop final : public posix::SignalWatchingLoop<IDesktopLoop> {
 public:
  explicit QtMainLoop(std::unique_ptr<QCoreApplication> owned) : m_Owned(std::move(owned)) {}
  ~QtMainLoop() override;
  QtMainLoop(const QtMainLoop&) = delete;
  QtMainLoop& operator=(const QtMainLoop&) = delete;

  void WatchReadable(WaitHandle handle, Handler on_readable) override;
  void StopWatching(WaitHandle handle) override;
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

  std::unique_ptr<QCoreApplication> m_Owned;  // null when the caller owns the application
  std::unique_ptr<QObject> m_Notifiers = std::make_unique<QObject>();
  std::unordered_map<WaitHandle, std::unique_ptr<Watch>> m_Watches;
  std::unordered_map<TimerId, QTimer*> m_Timers;  // children of notifiers_
  common::IdCounter m_TimerIds;
  bool m_QuitRequested = false;
  int m_QuitCode = 0;
  int m_Holding = 0;  // paint pauses under way (they may nest)
  int m_Running = 0;  // Run is under way
};

// A timer that comes due during a paint pause looks again this much later.
constexpr int kHeldTimerRetryMs = 10;

QtMainLoop::~QtMainLoop() {
  m_Notifiers.reset();  // no notifier may fire into a watch that is gone
  m_Watches.clear();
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
  watch->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, m_Notifiers.get());
  if (m_Holding > 0) {
    // Watched from now on, but served only once the pause is over.
    watch->notifier->setEnabled(false);
    watch->held = true;
  }
  Watch* raw = watch.get();
  QObject::connect(watch->notifier, &QSocketNotifier::activated, watch->notifier,
                   [this, raw] { Dispatch(raw); });
  m_Watches.emplace(handle, std::move(watch));
}

void QtMainLoop::StopWatching(WaitHandle handle) {
  const auto found = m_Watches.find(handle);
  if (found == m_Watches.end()) return;
  std::unique_ptr<Watch> watch = std::move(found->second);
  m_Watches.erase(found);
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

IMainLoop::TimerId QtMainLoop::StartTimer(unsigned milliseconds, Handler on_timeout) {
  if (!on_timeout) return 0;
  const TimerId id = m_TimerIds.Next();
  auto* timer = new QTimer(m_Notifiers.get());
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, handler = std::move(on_timeout)] {
    // Forgotten before the handler runs, so that it may start a new timer;
    // the handler is kept alive by the timer object until it is deleted.
    const auto found = m_Timers.find(id);
    if (found == m_Timers.end()) return;
    QTimer* self = found->second;
    if (m_Holding > 0) {
      self->start(kHeldTimerRetryMs);  // due, but not during a paint pause
      return;
    }
    m_Timers.erase(found);
    self->deleteLater();
    handler();
  });
  m_Timers.emplace(id, timer);
  timer->start(static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds));
  return id;
}

void QtMainLoop::StopTimer(TimerId id) {
  const auto found = m_Timers.find(id);
  if (found == m_Timers.end()) return;
  found->second->stop();
  found->second->deleteLater();
  m_Timers.erase(found);
}

int QtMainLoop::Run() {
  // A Quit before Run (a start-up handler that gave up) ends it at once;
  // QCoreApplication::exit would do nothing outside exec.
  int code = m_QuitCode;
  if (!m_QuitRequested) {
    ++m_Running;
    code = QCoreApplication::exec();
    --m_Running;
  }
  m_QuitRequested = false;
  return code;
}

void QtMainLoop::Quit(int exit_code) {
  m_QuitRequested = true;
  m_QuitCode = exit_code;
  // Outside Run there is no loop of ours to end; telling Qt anyway would
  // make every event loop started before the next Run (a dialog's, a
  // message box's) end at once.
  if (m_Running > 0) QCoreApplication::exit(exit_code);
}

void QtMainLoop::Hold() {
  if (m_Holding++ > 0) return;
  for (auto& [handle, watch] : m_Watches) {
    if (!watch->notifier->isEnabled()) continue;
    watch->notifier->setEnabled(false);
    watch->held = true;
  }
}

void QtMainLoop::Release() {
  if (--m_Holding > 0) return;
  for (auto& [handle, watch] : m_Watches) {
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

// The application starts threads of its own (XCB's event reader): they are
// made with the termination signals blocked, so that a signal is left to
// whichever thread the program chooses; the caller's mask is given back.
template <typename Application>
std::unique_ptr<QCoreApplication> MakeApplicationWithSignalsBlocked(int& argc, char** argv) {
  const sigset_t termination = posix::TerminationSignalSet();
  sigset_t before;
  const bool blocked = ::pthread_sigmask(SIG_BLOCK, &termination, &before) == 0;
  auto application = std::make_unique<Application>(argc, argv);
  if (blocked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return application;
}

std::unique_ptr<IDesktopLoop> CreateDesktopMainLoop(int& argc, char** argv) {
  if (QCoreApplication::instance() != nullptr) return std::make_unique<QtMainLoop>(nullptr);
  std::unique_ptr<QCoreApplication> application = MakeApplicationWithSignalsBlocked<QApplication>(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  // The agent lives in the tray: closing its last dialog must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  return std::make_unique<QtMainLoop>(std::move(application));
}

std::unique_ptr<IMainLoop> CreateQtMainLoop(int& argc, char** argv) {
  if (QCoreApplication* existing = QCoreApplication::instance()) return CreateMainLoopOver(*existing);
  std::unique_ptr<QCoreApplication> application =
      MakeApplicationWithSignalsBlocked<QCoreApplication>(argc, argv);
  // Qt sets the C library to the user's locale; numbers in the agent's
  // files and messages are written the C way, as before Qt started.
  std::setlocale(LC_NUMERIC, "C");
  return std::make_unique<QtMainLoop>(std::move(application));
}

}  // namespace platform

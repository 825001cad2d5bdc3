// The desktop loop of the shell's desktop tests: one QApplication on Qt's
// offscreen platform for the whole test program, and a way to let the loop
// serve for a while.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/desktop_loop.h"

namespace shell_test {

inline platform::IDesktopLoop& DesktopLoop() {
  static int argc = 1;
  static char name[] = "shell_desktop_tests";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<platform::IDesktopLoop> loop = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return platform::CreateDesktopMainLoop(argc, argv);
  }();
  return *loop;
}

// Serves the loop (its handles, timers and posted events) until `done`
// holds or `limit` has passed, as a modal dialog's own loop would; true when
// `done` came.
inline bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  DesktopLoop();
  const auto until = std::chrono::steady_clock::now() + limit;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done() || std::chrono::steady_clock::now() >= until) loop.quit();
  });
  look.start(5);
  if (!done()) loop.exec();
  return done();
}

}  // namespace shell_test

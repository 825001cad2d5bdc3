#include "win32/loop_link.h"

#include <atomic>

namespace platform::win32 {
namespace {

std::atomic<HWND> g_termination_target{nullptr};

}  // namespace

void SetTerminationTarget(HWND loop_window) { g_termination_target.store(loop_window); }

bool RequestTermination() {
  const HWND target = g_termination_target.load();
  if (target == nullptr || ::PostMessageA(target, kMsgTerminate, 0, 0) == 0) return false;
  if (const HANDLE ending = TerminationRequested()) ::SetEvent(ending);
  return true;
}

HANDLE TerminationRequested() {
  // Made once, kept for the process's life.
  static const HANDLE ending = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return ending;
}

}  // namespace platform::win32

// The main loop of a Windows program: its own message pump over a
// message-only window of the loop (see win32/message_pump.h).
#include "platform/main_loop.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/desktop_loop.h"
#include "win32/handle_of.h"
#include "win32/loop_link.h"
#include "win32/message_pump.h"

namespace platform::win32 {
namespace {

constexpr char kLoopClass[] = "RurivoD1MainLoop";
// A watched handle became ready: wParam is its watch's number.
constexpr UINT kMsgReady = WM_APP + 2;
// Nothing but waking GetMessage (after Quit).
constexpr UINT kMsgWake = WM_APP + 3;

std::atomic<Win32MainLoop*> g_current{nullptr};

// What the thread pool's callback needs, and nothing that can go away
// before the wait is unregistered.
struct WaitContext {
  HWND window;
  unsigned id;
};

VOID CALLBACK OnHandleReady(PVOID context, BOOLEAN timed_out) {
  (void)timed_out;  // the waits have no time limit
  const auto* wait = static_cast<const WaitContext*>(context);
  ::PostMessageA(wait->window, kMsgReady, wait->id, 0);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return RequestTermination() ? TRUE : FALSE;
    default: return FALSE;
  }
}

}  // namespace

class Win32MainLoop final : public IDesktopLoop {
 public:
  explicit Win32MainLoop(bool desktop) {
    if (desktop) {
      INITCOMMONCONTROLSEX controls{};
      controls.dwSize = sizeof controls;
      controls.dwICC = ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_INTERNET_CLASSES;
      ::InitCommonControlsEx(&controls);
    }
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kLoopClass;
    ::RegisterClassExA(&window_class);
    window_ = ::CreateWindowExA(0, kLoopClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (window_ == nullptr) std::abort();  // no loop without its window
    g_current.store(this);
  }

  ~Win32MainLoop() override {
    if (terminating_) {
      SetTerminationTarget(nullptr);
      ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    }
    while (!watches_.empty()) StopWatch(watches_.begin());
    for (const auto& timer : timers_) ::KillTimer(window_, timer.first);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    Win32MainLoop* self = this;
    g_current.compare_exchange_strong(self, nullptr);
  }

  void WatchReadable(WaitHandle handle, Handler on_readable) override {
    if (handle == kNoWaitHandle) return;
    StopWatching(handle);
    const unsigned id = NextId(next_watch_);
    Watch watch;
    watch.handle = HandleOf(handle);
    watch.handler = std::move(on_readable);
    watch.context = std::make_unique<WaitContext>(WaitContext{window_, id});
    auto placed = watches_.emplace(id, std::move(watch)).first;
    Arm(placed->second);
  }

  void StopWatching(WaitHandle handle) override {
    const HANDLE object = HandleOf(handle);
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
      if (it->second.handle == object) {
        StopWatch(it);
        return;
      }
    }
  }

  bool WatchTerminationSignals(Handler on_signal) override {
    on_terminate_ = std::move(on_signal);
    terminating_ = true;
    SetTerminationTarget(window_);
    // A program started from a console (the headless agent) also ends on
    // its Ctrl+C, Ctrl+Break and the console's closing.
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    return true;
  }

  TimerId StartTimer(unsigned milliseconds, Handler on_timeout) override {
    const TimerId id = NextId(next_timer_);
    // The system's shortest timer is USER_TIMER_MINIMUM (10 ms); 0 runs at
    // the next turn of the loop after that.
    if (::SetTimer(window_, id, milliseconds, nullptr) == 0) return 0;
    timers_[id] = std::move(on_timeout);
    return id;
  }

  void StopTimer(TimerId id) override {
    if (id == 0) return;
    if (timers_.erase(id) > 0) ::KillTimer(window_, id);
  }

  int Run() override {
    MSG message{};
    while (!quit_) {
      const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
      if (got == 0) {  // WM_QUIT, posted by someone else: the end all the same
        exit_code_ = static_cast<int>(message.wParam);
        break;
      }
      if (got < 0) break;
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    quit_ = false;
    return exit_code_;
  }

  void Quit(int exit_code) override {
    exit_code_ = exit_code;
    quit_ = true;
    ::PostMessageA(window_, kMsgWake, 0, 0);
  }

  // Paint messages only: no posted message, no timer, no input and no
  // message sent by another program is taken meanwhile. The tray's icon and
  // balloons live in the shell's process and need nothing of this thread.
  void PaintFor(unsigned milliseconds) override {
    const DWORD start = ::GetTickCount();
    for (;;) {
      const DWORD elapsed = ::GetTickCount() - start;
      if (elapsed >= milliseconds) return;
      ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds - elapsed, QS_PAINT, 0);
      MSG message{};
      while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT) != 0)
        ::DispatchMessageA(&message);
    }
  }

  bool quitting() const { return quit_; }

 private:
  struct Watch {
    HANDLE handle = nullptr;
    Handler handler;
    std::unique_ptr<WaitContext> context;
    HANDLE wait = nullptr;  // the thread pool's registration while armed
  };

  static unsigned NextId(unsigned& counter) {
    ++counter;
    if (counter == 0) ++counter;  // 0 is never an identifier
    return counter;
  }

  void Arm(Watch& watch) {
    if (watch.wait != nullptr) return;
    HANDLE wait = nullptr;
    if (::RegisterWaitForSingleObject(&wait, watch.handle, &OnHandleReady, watch.context.get(), INFINITE,
                                      WT_EXECUTEONLYONCE) != 0) {
      watch.wait = wait;
    }
  }

  // Unregisters the wait and waits until its callback, if running, is done.
  static void Disarm(Watch& watch) {
    if (watch.wait == nullptr) return;
    ::UnregisterWaitEx(watch.wait, INVALID_HANDLE_VALUE);
    watch.wait = nullptr;
  }

  void StopWatch(std::map<unsigned, Watch>::iterator it) {
    Disarm(it->second);
    watches_.erase(it);
  }

  void OnReady(unsigned id) {
    auto it = watches_.find(id);
    if (it == watches_.end()) return;  // stopped since
    Disarm(it->second);
    // The handler may stop this watch, replace it or start others; it runs
    // from a copy, and the watch is armed again only if it is still there.
    Handler handler = it->second.handler;
    handler();
    it = watches_.find(id);
    if (it != watches_.end()) Arm(it->second);
  }

  void OnTimer(UINT_PTR id) {
    ::KillTimer(window_, id);
    auto it = timers_.find(static_cast<TimerId>(id));
    if (it == timers_.end()) return;
    Handler handler = std::move(it->second);
    timers_.erase(it);
    handler();
  }

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return ::DefWindowProcA(hwnd, message, wparam, lparam);
    }
    auto* loop = reinterpret_cast<Win32MainLoop*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (loop == nullptr) return ::DefWindowProcA(hwnd, message, wparam, lparam);
    switch (message) {
      case kMsgReady: loop->OnReady(static_cast<unsigned>(wparam)); return 0;
      case WM_TIMER: loop->OnTimer(wparam); return 0;
      case kMsgTerminate:
        if (loop->on_terminate_) {
          Handler handler = loop->on_terminate_;
          handler();
        }
        return 0;
      case kMsgWake: return 0;
      default: return ::DefWindowProcA(hwnd, message, wparam, lparam);
    }
  }

  HWND window_ = nullptr;
  std::map<unsigned, Watch> watches_;
  std::map<TimerId, Handler> timers_;
  unsigned next_watch_ = 0;
  unsigned next_timer_ = 0;
  Handler on_terminate_;
  bool terminating_ = false;
  bool quit_ = false;
  int exit_code_ = 0;
};

Win32MainLoop* CurrentLoop() { return g_current.load(); }

bool PumpUntil(Win32MainLoop& loop, HWND dialog, const std::function<bool()>& done) {
  MSG message{};
  while (!done()) {
    if (loop.quitting()) return false;
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop below this one
      return false;
    }
    if (got < 0) return false;
    if (dialog != nullptr && ::IsDialogMessageA(dialog, &message) != 0) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return true;
}

}  // namespace platform::win32

namespace platform {

// A desktop is there when the program runs on the interactive window station
// (a service, for example, does not); Windows always draws without a
// display server.
bool DisplayAvailable() {
  const HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (::GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed) == 0) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::unique_ptr<IMainLoop> CreateHeadlessMainLoop(int& argc, char** argv) {
  (void)argc;
  (void)argv;
  return std::make_unique<win32::Win32MainLoop>(false);
}

std::unique_ptr<IDesktopLoop> CreateDesktopMainLoop(int& argc, char** argv) {
  (void)argc;
  (void)argv;
  return std::make_unique<win32::Win32MainLoop>(true);
}

}  // namespace platform

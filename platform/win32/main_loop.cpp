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

#include "common/id_counter.h"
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
    m_Window = ::CreateWindowExA(0, kLoopClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (m_Window == nullptr) std::abort();  // no loop without its window
    g_current.store(this);
  }

  ~Win32MainLoop() override {
    if (m_Terminating) {
      SetTerminationTarget(nullptr);
      ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    }
    while (!m_Watches.empty()) StopWatch(m_Watches.begin());
    for (const auto& timer : m_Timers) ::KillTimer(m_Window, timer.first);
    ::SetWindowLongPtrA(m_Window, GWLP_USERDATA, 0);
    ::DestroyWindow(m_Window);
    Win32MainLoop* self = this;
    g_current.compare_exchange_strong(self, nullptr);
  }

  void WatchReadable(WaitHandle handle, Handler on_readable) override {
    if (handle == kNoWaitHandle) return;
    StopWatching(handle);
    const unsigned id = m_WatchIds.Next();
    Watch watch;
    watch.handle = HandleOf(handle);
    watch.handler = std::move(on_readable);
    watch.context = std::make_unique<WaitContext>(WaitContext{m_Window, id});
    auto placed = m_Watches.emplace(id, std::move(watch)).first;
    Arm(placed->second);
  }

  void StopWatching(WaitHandle handle) override {
    const HANDLE object = HandleOf(handle);
    for (auto it = m_Watches.begin(); it != m_Watches.end(); ++it) {
      if (it->second.handle == object) {
        StopWatch(it);
        return;
      }
    }
  }

  bool WatchTerminationSignals(Handler on_signal) override {
    m_OnTerminate = std::move(on_signal);
    m_Terminating = true;
    SetTerminationTarget(m_Window);
    // A program started from a console (the headless agent) also ends on
    // its Ctrl+C, Ctrl+Break and the console's closing.
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    return true;
  }

  TimerId StartTimer(unsigned milliseconds, Handler on_timeout) override {
    const TimerId id = m_TimerIds.Next();
    // The system's shortest timer is USER_TIMER_MINIMUM (10 ms); 0 runs at
    // the next turn of the loop after that.
    if (::SetTimer(m_Window, id, milliseconds, nullptr) == 0) return 0;
    m_Timers[id] = std::move(on_timeout);
    return id;
  }

  void StopTimer(TimerId id) override {
    if (id == 0) return;
    if (m_Timers.erase(id) > 0) ::KillTimer(m_Window, id);
  }

  int Run() override {
    MSG message{};
    while (!m_Quit) {
      const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
      if (got == 0) {  // WM_QUIT, posted by someone else: the end all the same
        m_ExitCode = static_cast<int>(message.wParam);
        break;
      }
      if (got < 0) break;
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    m_Quit = false;
    return m_ExitCode;
  }

  void Quit(int exit_code) override {
    m_ExitCode = exit_code;
    m_Quit = true;
    ::PostMessageA(m_Window, kMsgWake, 0, 0);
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

  bool quitting() const { return m_Quit; }

 private:
  struct Watch {
    HANDLE handle = nullptr;
    Handler handler;
    std::unique_ptr<WaitContext> context;
    HANDLE wait = nullptr;  // the thread pool's registration while armed
  };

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
    m_Watches.erase(it);
  }

  void OnReady(unsigned id) {
    auto it = m_Watches.find(id);
    if (it == m_Watches.end()) return;  // stopped since
    Disarm(it->second);
    // The handler may stop this watch, replace it or start others; it runs
    // from a copy, and the watch is armed again only if it is still there.
    Handler handler = it->second.handler;
    handler();
    it = m_Watches.find(id);
    if (it != m_Watches.end()) Arm(it->second);
  }

  void OnTimer(UINT_PTR id) {
    ::KillTimer(m_Window, id);
    auto it = m_Timers.find(static_cast<TimerId>(id));
    if (it == m_Timers.end()) return;
    Handler handler = std::move(it->second);
    m_Timers.erase(it);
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
        if (loop->m_OnTerminate) {
          Handler handler = loop->m_OnTerminate;
          handler();
        }
        return 0;
      case kMsgWake: return 0;
      default: return ::DefWindowProcA(hwnd, message, wparam, lparam);
    }
  }

  HWND m_Window = nullptr;
  std::map<unsigned, Watch> m_Watches;
  std::map<TimerId, Handler> m_Timers;
  common::IdCounter m_WatchIds;
  common::IdCounter m_TimerIds;
  Handler m_OnTerminate;
  bool m_Terminating = false;
  bool m_Quit = false;
  int m_ExitCode = 0;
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

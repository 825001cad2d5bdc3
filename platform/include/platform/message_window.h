// The agent's window as POS programs find it: on Windows a hidden top-level
// window with its title; on Linux a SOCK_SEQPACKET socket of that name in the
// runtime folder, one packet per window message, answered with the
// message's result after the main thread has handled it (so a sender waits
// exactly as SendMessage does). Only peers of the agent's own user are
// served. A bounded number of connections is held; when all are taken, the
// one idle the longest is closed to make room for a newcomer, so connections
// that send nothing never keep a request out. A message whose sender has
// hung up before the loop took it is dropped unhandled (its sender gave it
// up), as Windows drops a sent message whose sender's time limit ran out
// before the window received it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/main_loop.h"
#include "platform/window_request.h"

namespace platform {

class IWindowHandler {
 public:
  virtual ~IWindowHandler() = default;
  // Runs on the main loop's thread; the result goes back to the sender.
  virtual std::int64_t OnWindowMessage(const WindowRequest& request) = 0;
};

enum class WindowStatus {
  kOk = 0,
  kAlreadyExists,  // a live window of that name answers
  kFailed,         // no runtime folder, or the socket cannot be made
};

// Whether a window's name is held by one window alone (Linux: the socket's
// path), so that a second agent must meet the single-instance check before
// it makes its window. Windows lets two windows share a title: there the
// agent's window comes first, before the port probe, so that a POS program
// finds it (and never one of the agent's message boxes) from the start.
bool WindowNameIsExclusive();

class MessageWindow {
 public:
  MessageWindow() = default;
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Makes the window `title` (printable ASCII, no '/') and serves it on
  // `loop`. A stale socket of that name (nobody listening) is replaced; a
  // live one is not (kAlreadyExists); anything else of that name is left
  // alone (kFailed). `loop` and `handler` must outlive the window.
  WindowStatus Create(std::string_view title, IMainLoop& loop, IWindowHandler& handler);
  // Stops serving and removes the window's name (when it is still ours).
  // May be called from inside the handler; its sender gets no reply.
  void Destroy();

  bool exists() const;
  int last_error() const { return m_LastError; }
  // After a failed Create: why, in a sentence (which folder, whose it is);
  // empty when the error code says all.
  const std::string& failure_text() const { return m_FailureText; }
  // Where the window lives (Linux: the socket's path).
  const std::string& address() const { return m_Address; }

 private:
  struct Impl;
  Impl* m_Impl = nullptr;
  int m_LastError = 0;
  std::string m_Address;
  std::string m_FailureText;
};

}  // namespace platform

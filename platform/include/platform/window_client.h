// The sending side of a window: finds a program's window by its title and
// sends it one message, waiting for the result as SendMessage does, within a
// time limit. POS programs reach the agent's window "Varnik" this way. On
// Linux the window is the SOCK_SEQPACKET socket of that title in the runtime
// folder (see message_window.h); Windows has FindWindow and
// SendMessageTimeout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window_request.h"

namespace platform {

enum class WindowClientStatus {
  kOk = 0,
  kNotFound,      // no window of that title: no socket, or nobody listening
  kUnsafeFolder,  // the runtime folder is not private to this user: not used
  kTimedOut,      // the window did not take the message or reply in time
  kIoError,       // the connection failed or broke, or the reply was malformed
  kRefused,       // the window answered kPacketRefused (-1): not handled
  kTooLong,       // more than the 3,998 bytes a message may carry: not sent
  kInvalid,       // data missing for its size: not sent
};

// Looks for the window `title` as FindWindow does, waiting at most
// `timeout_ms` (below 0: without limit) for one too busy to be reached.
// kOk, kNotFound, kUnsafeFolder, kTimedOut or kIoError.
WindowClientStatus FindWindowByTitle(std::string_view title, int timeout_ms);

// Finds the window `title` anew and sends it `request`; `timeout_ms` (below
// 0: without limit) limits the whole exchange. `result` receives the
// window's result whenever one came: with kOk, and with kRefused (-1).
// Nothing is sent for kTooLong and kInvalid.
WindowClientStatus SendWindowMessage(std::string_view title, const WindowRequest& request, int timeout_ms,
                                     std::int64_t& result);

// SendWindowMessage over one connection kept from each message to the next,
// for a program that sends many: on Linux the window's socket (the window
// takes any number of messages over one connection). It is made anew when
// the window's place changed, when this process is a child of fork, and when
// the window closed it (as it does to idle clients when it needs room): a
// message found unsent on a closed connection goes once more, on a new one.
// A time-out closes it, so a late result is never taken for the next
// message's, and the window sees its sender gone. On Windows there is no
// connection to keep: each message finds the window anew, as FindWindow
// costs no more than a look-up. One object serves one thread at a time.
class WindowLink {
 public:
  WindowLink() = default;
  ~WindowLink() { Close(); }
  WindowLink(const WindowLink&) = delete;
  WindowLink& operator=(const WindowLink&) = delete;

  WindowClientStatus Send(std::string_view title, const WindowRequest& request, int timeout_ms,
                          std::int64_t& result);
  void Close();

 private:
  // Linux only: the kept connection and the process that made it.
  [[maybe_unused]] int m_Fd = -1;
  [[maybe_unused]] long m_Owner = 0;
  std::string m_Path;
};

}  // namespace platform

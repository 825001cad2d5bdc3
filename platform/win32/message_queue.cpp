#include "platform/message_queue.h"

#include <windows.h>

#include <cstdlib>

#include "win32/handle_of.h"

namespace platform {

// The ring's signal is a manual-reset event, set while messages wait: the
// main loop waits on it together with its window messages.
PostedMessageQueue::PostedMessageQueue() {
  const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) std::abort();  // the main loop cannot run without it
  wake_ = win32::WaitHandleOf(event);
}

PostedMessageQueue::~PostedMessageQueue() { ::CloseHandle(win32::HandleOf(wake_)); }

bool PostedMessageQueue::Post(const WindowMessage& message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == kCapacity) return false;
  ring_[(head_ + count_) % kCapacity] = message;
  ++count_;
  ::SetEvent(win32::HandleOf(wake_));
  return true;
}

bool PostedMessageQueue::Take(WindowMessage& message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == 0) {
    ::ResetEvent(win32::HandleOf(wake_));
    return false;
  }
  message = ring_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  // Reset under the lock, so that a Post that follows sets it again.
  if (count_ == 0) ::ResetEvent(win32::HandleOf(wake_));
  return true;
}

}  // namespace platform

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
  m_Wake = win32::WaitHandleOf(event);
}

PostedMessageQueue::~PostedMessageQueue() { ::CloseHandle(win32::HandleOf(m_Wake)); }

bool PostedMessageQueue::Post(const WindowMessage& message) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Count == kCapacity) return false;
  m_Ring[(m_Head + m_Count) % kCapacity] = message;
  ++m_Count;
  ::SetEvent(win32::HandleOf(m_Wake));
  return true;
}

bool PostedMessageQueue::Take(WindowMessage& message) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Count == 0) {
    ::ResetEvent(win32::HandleOf(m_Wake));
    return false;
  }
  message = m_Ring[m_Head];
  m_Head = (m_Head + 1) % kCapacity;
  --m_Count;
  // Reset by the Take that finds nothing, under the lock, so that a Post
  // that follows sets it again: the loop takes until then anyway.
  return true;
}

}  // namespace platform

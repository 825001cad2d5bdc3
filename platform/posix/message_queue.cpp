#include "platform/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "posix/descriptor.h"

namespace platform {

using posix::DescriptorOf;

PostedMessageQueue::PostedMessageQueue() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) std::abort();  // the main loop cannot run without it
  m_Wake = posix::WaitHandleOf(fd);
}

PostedMessageQueue::~PostedMessageQueue() { ::close(DescriptorOf(m_Wake)); }

bool PostedMessageQueue::Post(const WindowMessage& message) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Count == kCapacity) return false;
    m_Ring[(m_Head + m_Count) % kCapacity] = message;
    ++m_Count;
  }
  const std::uint64_t one = 1;
  (void)!::write(DescriptorOf(m_Wake), &one, sizeof one);
  return true;
}

// The loop takes until the queue is empty, so the eventfd is reset once, by
// the Take that finds nothing, under the lock: a Post that follows makes it
// readable again. A Post's write that comes after its message was taken
// leaves it readable with nothing queued, which costs one empty Take.
bool PostedMessageQueue::Take(WindowMessage& message) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Count == 0) {
    std::uint64_t drained = 0;
    (void)!::read(DescriptorOf(m_Wake), &drained, sizeof drained);
    return false;
  }
  message = m_Ring[m_Head];
  m_Head = (m_Head + 1) % kCapacity;
  --m_Count;
  return true;
}

}  // namespace platform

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
  wake_ = posix::WaitHandleOf(fd);
}

PostedMessageQueue::~PostedMessageQueue() { ::close(DescriptorOf(wake_)); }

bool PostedMessageQueue::Post(const WindowMessage& message) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == kCapacity) return false;
    ring_[(head_ + count_) % kCapacity] = message;
    ++count_;
  }
  const std::uint64_t one = 1;
  (void)!::write(DescriptorOf(wake_), &one, sizeof one);
  return true;
}

bool PostedMessageQueue::Take(WindowMessage& message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == 0) {
    std::uint64_t drained = 0;
    (void)!::read(DescriptorOf(wake_), &drained, sizeof drained);
    return false;
  }
  message = ring_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  if (count_ == 0) {
    // Reset the eventfd while holding the lock, so a Post that follows
    // makes it readable again.
    std::uint64_t drained = 0;
    (void)!::read(DescriptorOf(wake_), &drained, sizeof drained);
  }
  return true;
}

}  // namespace platform

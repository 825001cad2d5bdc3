#include "platform/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

PostedMessageQueue::PostedMessageQueue() {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) std::abort();  // the main loop cannot run without it
}

PostedMessageQueue::~PostedMessageQueue() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool PostedMessageQueue::Post(const WindowMessage& message) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == kCapacity) return false;
    ring_[(head_ + count_) % kCapacity] = message;
    ++count_;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  return true;
}

bool PostedMessageQueue::Take(WindowMessage& message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == 0) {
    std::uint64_t drained = 0;
    (void)!::read(wake_fd_, &drained, sizeof drained);
    return false;
  }
  message = ring_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  if (count_ == 0) {
    // Reset the eventfd while holding the lock, so a Post that follows
    // makes it readable again.
    std::uint64_t drained = 0;
    (void)!::read(wake_fd_, &drained, sizeof drained);
  }
  return true;
}

}  // namespace platform

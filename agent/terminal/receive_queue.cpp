/*
 * Keeps received bytes in a circular buffer whose two positions wrap at kSize. Equal positions
 * mean empty, so one slot stays unused to tell a full ring from an empty one.
 */
#include "terminal/receive_queue.h"

namespace varnik {

void CReceiveQueue::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  buffer_.fill(0);
  write_ = 0;
  read_ = 0;
}

int CReceiveQueue::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return CountLocked();
}

int CReceiveQueue::Put(std::uint8_t byte) {
  std::lock_guard<std::mutex> guard(lock_);
  if (CountLocked() == kCapacity) return 0;
  buffer_[static_cast<std::size_t>(write_)] = byte;
  write_ = (write_ + 1) % kSize;
  return 1;
}

int CReceiveQueue::Get(std::uint8_t& byte) {
  std::lock_guard<std::mutex> guard(lock_);
  if (CountLocked() == 0) return 0;
  byte = buffer_[static_cast<std::size_t>(read_)];
  read_ = (read_ + 1) % kSize;
  return 1;
}

bool CReceiveQueue::PutAll(const std::uint8_t* bytes, int count) {
  std::lock_guard<std::mutex> guard(lock_);
  // The comparison keeps the spare slot free: with 8,000 bytes held, 8192 - 8000 is 192, so 191
  // bytes fit and 192 are refused.
  if (kSize - CountLocked() <= count) return false;
  for (int i = 0; i < count; ++i) {
    buffer_[static_cast<std::size_t>(write_)] = bytes[i];
    write_ = (write_ + 1) % kSize;
  }
  return true;
}

}  // namespace varnik

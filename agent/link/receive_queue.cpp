#include "link/receive_queue.h"

#include <algorithm>

namespace varnik {

void CReceiveQueue::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  buffer_.fill(0);
  write_ = 0;
  read_ = 0;
  ++clearings_;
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
  if (count < 0 || kSize - CountLocked() <= count) return false;
  // At most two pieces: up to the end of the ring, then from its start.
  const int first = count < kSize - write_ ? count : kSize - write_;
  std::copy_n(bytes, first, buffer_.begin() + write_);
  std::copy_n(bytes + first, count - first, buffer_.begin());
  write_ = (write_ + count) % kSize;
  return true;
}

ReceivedRun CReceiveQueue::Peek(std::span<std::uint8_t> out) const {
  std::lock_guard<std::mutex> guard(lock_);
  const int held = CountLocked();
  const int n = held < static_cast<int>(out.size()) ? held : static_cast<int>(out.size());
  // At most two pieces: up to the end of the ring, then from its start.
  const int first = n < kSize - read_ ? n : kSize - read_;
  std::copy_n(buffer_.begin() + read_, first, out.begin());
  std::copy_n(buffer_.begin(), n - first, out.begin() + first);
  return {n, clearings_};
}

void CReceiveQueue::Consume(int count, std::uint32_t clearing) {
  std::lock_guard<std::mutex> guard(lock_);
  if (clearing != clearings_ || count <= 0) return;  // cleared since: gone already
  const int held = CountLocked();
  read_ = (read_ + (count < held ? count : held)) % kSize;
}

}  // namespace varnik

#include "link/receive_queue.h"

#include <algorithm>

namespace varnik {

void CReceiveQueue::Clear() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Buffer.fill(0);
  m_Write = 0;
  m_Read = 0;
  ++m_Clearings;
}

int CReceiveQueue::Count() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return CountLocked();
}

int CReceiveQueue::Put(std::uint8_t byte) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (CountLocked() == kCapacity) return 0;
  m_Buffer[static_cast<std::size_t>(m_Write)] = byte;
  m_Write = (m_Write + 1) % kSize;
  return 1;
}

int CReceiveQueue::Get(std::uint8_t& byte) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (CountLocked() == 0) return 0;
  byte = m_Buffer[static_cast<std::size_t>(m_Read)];
  m_Read = (m_Read + 1) % kSize;
  return 1;
}

bool CReceiveQueue::PutAll(const std::uint8_t* bytes, int count) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (count < 0 || kSize - CountLocked() <= count) return false;
  // At most two pieces: up to the end of the ring, then from its start.
  const int first = count < kSize - m_Write ? count : kSize - m_Write;
  std::copy_n(bytes, first, m_Buffer.begin() + m_Write);
  std::copy_n(bytes + first, count - first, m_Buffer.begin());
  m_Write = (m_Write + count) % kSize;
  return true;
}

ReceivedRun CReceiveQueue::Peek(std::span<std::uint8_t> out) const {
  std::lock_guard<std::mutex> guard(m_Lock);
  const int held = CountLocked();
  const int n = held < static_cast<int>(out.size()) ? held : static_cast<int>(out.size());
  // At most two pieces: up to the end of the ring, then from its start.
  const int first = n < kSize - m_Read ? n : kSize - m_Read;
  std::copy_n(m_Buffer.begin() + m_Read, first, out.begin());
  std::copy_n(m_Buffer.begin(), n - first, out.begin() + first);
  return {n, m_Clearings};
}

void CReceiveQueue::Consume(int count, std::uint32_t clearing) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (clearing != m_Clearings || count <= 0) return;  // cleared since: gone already
  const int held = CountLocked();
  m_Read = (m_Read + (count < held ? count : held)) % kSize;
}

}  // namespace varnik

// The ring of bytes received from the terminal and not yet handled. The watch
// thread fills it while the main thread empties and clears it, so every
// operation takes the queue's lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "core/received_bytes.h"

namespace varnik {

class CReceiveQueue final : public IReceivedBytes {
 public:
  static constexpr int kSize = 8192;
  static constexpr int kCapacity = kSize - 1;  // one slot stays free

  void Clear() override;
  int Count() const override;
  // 1 stored; 0 the queue was full and the byte is dropped.
  int Put(std::uint8_t byte);
  // 1 a byte was taken; 0 the queue was empty and `byte` is left untouched.
  int Get(std::uint8_t& byte);

  // Stores all `count` bytes in order when there is room for them (free
  // slots greater than the count), else none of them. One lock for the run.
  bool PutAll(const std::uint8_t* bytes, int count);

  // The main thread's run of bytes: one lock to look, one to take.
  ReceivedRun Peek(std::span<std::uint8_t> out) const override;
  void Consume(int count, std::uint32_t clearing) override;

 private:
  int CountLocked() const { return (m_Write - m_Read + kSize) % kSize; }

  mutable std::mutex m_Lock;
  std::array<std::uint8_t, kSize> m_Buffer{};
  int m_Write = 0;
  int m_Read = 0;
  std::uint32_t m_Clearings = 0;  // counts the Clear calls
};

}  // namespace varnik

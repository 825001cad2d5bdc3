// The bytes the terminal sent and the engines have not handled yet, as the
// engines see the receive queue: a run of them looked at under one lock and
// then consumed, and the clearing that drops them.
#pragma once

#include <cstdint>
#include <span>

namespace varnik {

// A copy of the bytes at the head of the queue. `clearing` tells whether the
// queue was cleared since: the bytes looked at are then gone already.
struct ReceivedRun {
  int count = 0;
  std::uint32_t clearing = 0;
};

class IReceivedBytes {
 public:
  virtual ~IReceivedBytes() = default;
  virtual int Count() const = 0;
  // Copies up to `out.size()` bytes from the head without taking them.
  virtual ReceivedRun Peek(std::span<std::uint8_t> out) const = 0;
  // Takes `count` bytes from the head, unless the queue was cleared since
  // the Peek that saw them.
  virtual void Consume(int count, std::uint32_t clearing) = 0;
  virtual void Clear() = 0;
};

}  // namespace varnik

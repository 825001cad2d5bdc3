#include "core/frame.h"

namespace varnik {

std::size_t AppendLrc(std::uint8_t* buffer, std::size_t length, std::size_t capacity) {
  if (length + 1 > capacity) return 0;
  buffer[length] = length > 0 ? ComputeLrc(buffer + 1, static_cast<int>(length) - 1) : 0;
  return length + 1;
}

bool IsGoodFrame(const std::uint8_t* frame, std::size_t length) {
  if (length < 3) return false;
  return ComputeLrc(frame + 1, static_cast<int>(length) - 2) == frame[length - 1];
}

}  // namespace varnik

#include "shell/painting_clock.h"

namespace varnik {

void PaintingClock::Sleep(std::uint32_t milliseconds) {
  const std::uint32_t start = m_Time.TickCount();
  // The pause may end a little early or late; it ends by the clock.
  for (std::uint32_t elapsed = 0; elapsed < milliseconds; elapsed = m_Time.TickCount() - start) {
    m_Loop.PaintFor(milliseconds - elapsed);
  }
}

bool PaintingClock::SleepWhile(const std::atomic<int>& value, int expected, std::uint32_t milliseconds) {
  const std::uint32_t start = m_Time.TickCount();
  for (;;) {
    if (value.load() != expected) return true;
    const std::uint32_t elapsed = m_Time.TickCount() - start;
    if (elapsed >= milliseconds) return false;
    const std::uint32_t left = milliseconds - elapsed;
    m_Loop.PaintFor(left < kLookMs ? left : kLookMs);
  }
}

}  // namespace varnik

// The port initialisation's clock on the desktop. The probe runs on the main
// thread and must not let any message through (a POS request, a command, a
// tray click) until it is done; but a desktop whose main thread sleeps for
// up to twenty seconds shows a tray icon that never docks or paints and a
// balloon that never appears. This clock's pauses therefore let the display
// paint (IDesktopLoop::PaintFor) instead of sleeping: the probe's timing
// and its blocking of every message stay as they are.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"
#include "platform/desktop_loop.h"

namespace varnik {

class PaintingClock final : public platform::IClock {
 public:
  // How often a wait for a changing value looks at it.
  static constexpr std::uint32_t kLookMs = 5;

  PaintingClock(platform::IClock& time, platform::IDesktopLoop& loop) : m_Time(time), m_Loop(loop) {}

  std::uint32_t TickCount() override { return m_Time.TickCount(); }
  platform::LocalTime Now() override { return m_Time.Now(); }
  // On the loop's thread only.
  void Sleep(std::uint32_t milliseconds) override;
  bool SleepWhile(const std::atomic<int>& value, int expected, std::uint32_t milliseconds) override;

 private:
  platform::IClock& m_Time;
  platform::IDesktopLoop& m_Loop;
};

}  // namespace varnik

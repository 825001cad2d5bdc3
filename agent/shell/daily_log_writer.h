// The agent's daily log as every part writes it, from any thread (message
// boxes of the watch thread too): it uses its own copy of the home folder,
// taken on the main thread after each load of the settings.
#pragma once

#include <array>
#include <mutex>
#include <string_view>

#include "core/log_writer.h"
#include "platform/clock.h"
#include "stores/settings_store.h"

namespace varnik {

class DailyLogWriter final : public ILogWriter {
 public:
  explicit DailyLogWriter(platform::IClock& clock) : m_Clock(clock) {}
  DailyLogWriter(const DailyLogWriter&) = delete;
  DailyLogWriter& operator=(const DailyLogWriter&) = delete;

  // The home folder whose log folder takes the lines from now on.
  void TakeHome(const std::array<char, kHomeDirBytes>& home_dir);
  int WriteLog(std::string_view text) override;

 private:
  platform::IClock& m_Clock;
  std::mutex m_LogLock;
  std::array<char, kHomeDirBytes> m_LogHome{};
};

}  // namespace varnik

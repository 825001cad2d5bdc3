// Message boxes of the agent without a display: each text goes to standard
// error and, once the home folder is known, to the daily log, and the agent
// goes on as if OK had been pressed. A text that repeats at line speed is
// written once a minute with its count, on both (see RepeatFilter).
#pragma once

#include <atomic>
#include <string_view>

#include "core/log_writer.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "shell/logging_notifier.h"
#include "stores/daily_log.h"

namespace varnik {

class HeadlessNotifier final : public ILoggingNotifier {
 public:
  // The log's line holds this much of a message.
  static constexpr std::size_t kLineBytes = 1024;

  // `clock` times the repeats.
  explicit HeadlessNotifier(platform::IClock& clock = platform::SystemClock()) : m_Clock(clock) {}
  void ShowMessage(std::string_view text, std::string_view caption) override;
  void SetLog(ILogWriter* log) override { m_Log.store(log); }

 private:
  platform::IClock& m_Clock;
  platform::StderrNotifier m_Stderr;
  std::atomic<ILogWriter*> m_Log{nullptr};
  RepeatFilter m_Repeats{kLineBytes};
};

}  // namespace varnik

// Message boxes of the agent without a display: each text goes to standard
// error and, once the home folder is known, to the daily log, and the agent
// goes on as if OK had been pressed.
#pragma once

#include <atomic>
#include <string_view>

#include "core/log_writer.h"
#include "platform/notifier.h"
#include "shell/logging_notifier.h"

namespace varnik {

class HeadlessNotifier final : public ILoggingNotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override;
  void SetLog(ILogWriter* log) override { log_.store(log); }

 private:
  platform::StderrNotifier stderr_;
  std::atomic<ILogWriter*> log_{nullptr};
};

}  // namespace varnik

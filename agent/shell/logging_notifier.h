// A notifier that also writes each message to the daily log once the agent
// knows its home folder.
#pragma once

#include "core/log_writer.h"
#include "platform/notifier.h"

namespace varnik {

class ILoggingNotifier : public platform::INotifier {
 public:
  // Every message is also logged from now on (null stops it).
  virtual void SetLog(ILogWriter* log) = 0;
};

}  // namespace varnik

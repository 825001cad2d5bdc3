// One line of the agent's daily log, from any thread.
#pragma once

#include <string_view>

namespace varnik {

class ILogWriter {
 public:
  virtual ~ILogWriter() = default;
  // 1 when the line was written, 0 when the log could not be opened.
  virtual int WriteLog(std::string_view text) = 0;
};

}  // namespace varnik

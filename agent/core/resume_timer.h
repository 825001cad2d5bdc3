// Brings the terminal byte handler back after a pause without holding up the
// main thread: the shell arms a single-shot timer that runs the handler
// again. Asking while a resumption is already due moves it to the later time.
#pragma once

#include <cstdint>

namespace varnik {

class IResumeTimer {
 public:
  virtual ~IResumeTimer() = default;
  virtual void ResumeAfter(std::uint32_t milliseconds) = 0;
};

}  // namespace varnik

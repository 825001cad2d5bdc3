// Who is told how the status file "Reqstatus.ini" takes the POS requests'
// writes: the merchant (the tray) and the integrator (standard error).
#pragma once

namespace varnik {

enum class StatusFileState {
  kWritten,    // requests mark it as they should
  kAreasOnly,  // it cannot be written and was taken away: requests are
               // served through the shared areas alone
  kRefusing,   // it can neither be written nor taken away: requests are
               // refused, so that its last answer never passes for a new one's
};

class IStatusNotice {
 public:
  virtual ~IStatusNotice() = default;
  // The state changed (said once per change).
  virtual void OnStatusFileState(StatusFileState state) = 0;
};

}  // namespace varnik

// The turn at the agent, as the library's own code takes it.
#pragma once

#include <chrono>

namespace varnik_pos {

// Takes the turn for the calling thread within `timeout_ms` (below 0:
// without limit): VARNIK_POS_OK, VARNIK_POS_EBUSY when another holder kept
// it that long, VARNIK_POS_ENOTFOUND without a runtime folder, EUNSAFE, EIO.
// A thread that holds it already takes it once more (given back as often).
int TakeTurn(int timeout_ms);
// VARNIK_POS_OK, or VARNIK_POS_EINVAL when this thread does not hold it.
int GiveTurn();

// The turn for one scope: given back when the scope ends, if taken.
class TurnScope {
 public:
  TurnScope() = default;
  ~TurnScope() {
    if (m_Taken) GiveTurn();
  }
  TurnScope(const TurnScope&) = delete;
  TurnScope& operator=(const TurnScope&) = delete;
  int Take(int timeout_ms) {
    const int got = TakeTurn(timeout_ms);
    m_Taken = got == 0;
    return got;
  }

 private:
  bool m_Taken = false;
};

}  // namespace varnik_pos

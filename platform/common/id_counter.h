// The identifiers a main loop hands out for its timers (and, on Windows,
// its watches): counted up from 1, never 0, which says "none"; when the
// count wraps, 0 is skipped.
#pragma once

namespace platform::common {

class IdCounter {
 public:
  // `last`: the identifier given before the first Next (0: none yet).
  explicit IdCounter(unsigned last = 0) : m_Last(last) {}

  unsigned Next() {
    if (++m_Last == 0) ++m_Last;
    return m_Last;
  }

 private:
  unsigned m_Last;
};

}  // namespace platform::common

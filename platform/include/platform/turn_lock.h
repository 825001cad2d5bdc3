// A turn that the programs of one user take one at a time, across processes,
// each for a while (one whole exchange with the agent), waiting at most a
// time limit for it. The holder's death gives the turn back.
//
// On Linux an flock on "<name>.turn" in the runtime folder (beside the
// agent's socket); any program can take that lock, with flock(1) or its
// language's flock. Programs of this library also draw tickets from a small
// page beside it ("<name>.turn-wake") and sleep on a futex there, so that the
// turn goes round in the order it was asked for and passes within
// microseconds; the flock alone decides who holds it. On Windows the named
// mutex "<name>.turn" (after the tests' namespace): WaitForSingleObject, an
// abandoned mutex counting as taken.
//
// One object serves one thread at a time; the caller keeps threads apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class TurnStatus {
  kTaken = 0,
  kTimedOut,      // another holder kept it for the whole time limit
  kNoFolder,      // no runtime folder: no agent has run for this user
  kUnsafeFolder,  // the runtime folder is not private to this user
  kFailed,        // the lock file or the mutex cannot be made
};

class TurnLock {
 public:
  TurnLock() = default;
  ~TurnLock();
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;

  // Waits for the turn `name` (printable ASCII, no '/' or '\'), at most
  // `timeout_ms` (below 0: without limit; 0: only when it is free now). The
  // lock file stays open between turns.
  TurnStatus Take(std::string_view name, int timeout_ms);
  // Gives the turn to the next in line. Nothing when it is not held.
  void Give();

  bool held() const { return m_Held; }
  // errno (GetLastError on Windows) of a kFailed.
  int last_error() const { return m_LastError; }

 private:
  void Close();

  std::intptr_t m_Handle = -1;  // the lock file's descriptor (the mutex's HANDLE on Windows)
  // Linux only: the tickets' page, this turn's ticket, and the process that
  // opened m_Handle (a child of fork reopens).
  [[maybe_unused]] unsigned char* m_Page = nullptr;
  [[maybe_unused]] std::uint32_t m_Ticket = 0;
  [[maybe_unused]] long m_Owner = 0;
  std::string m_Path;
  bool m_Held = false;
  int m_LastError = 0;
};

}  // namespace platform

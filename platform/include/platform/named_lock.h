// A named mutex as the agent takes it (CreateMutex with
// ERROR_ALREADY_EXISTS): only one holder per name at a time, across processes
// and within one; the next holder may take it once the first has released it
// or ended. On Linux a lock file named after the mutex in the runtime folder,
// held with flock for the life of the holder (the system drops a dead
// process's flock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class NamedLockStatus {
  kAcquired = 0,
  kAlreadyExists,  // somebody holds it: what ERROR_ALREADY_EXISTS reports
  kFailed,         // no runtime folder, or the lock file cannot be opened
};

class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock() { Release(); }
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock without waiting. On kAlreadyExists nothing is held (the
  // agent ends in that case); a held lock of this object is released first.
  NamedLockStatus Acquire(std::string_view cp949_name);
  // Lets go of the lock. The lock file stays: removing it would let a later
  // holder lock a new file while an earlier one still holds the old.
  void Release();

  bool held() const { return m_Handle >= 0; }
  // errno of the failure (EWOULDBLOCK for kAlreadyExists).
  int last_error() const { return m_LastError; }
  // The lock file, as the file system spells it; set by Acquire.
  const std::string& path() const { return m_Path; }

 private:
  std::intptr_t m_Handle = -1;  // the lock file's descriptor (a HANDLE on Windows)
  int m_LastError = 0;
  std::string m_Path;
};

}  // namespace platform

// The stand-in for a named mutex (CreateMutex with ERROR_ALREADY_EXISTS): a
// lock file named after the mutex in the runtime folder, held with flock for
// the life of the holder. Only one holder per name at a time, across
// processes and within one; the next holder may take it once the first has
// released it or ended (the system drops a dead process's flock).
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

// The lock file's name for a mutex name given in CP949: the name in UTF-8
// (bytes that are not CP949 kept as they are), with '/', '\' and control
// characters made '_', then ".lock". Empty when the name is empty or the
// file name would exceed the file system's limit of 255 bytes.
std::string NamedLockFileName(std::string_view cp949_name);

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

  bool held() const { return handle_ >= 0; }
  // errno of the failure (EWOULDBLOCK for kAlreadyExists).
  int last_error() const { return last_error_; }
  // The lock file, as the file system spells it; set by Acquire.
  const std::string& path() const { return path_; }

 private:
  std::intptr_t handle_ = -1;  // the lock file's descriptor (a HANDLE on Windows)
  int last_error_ = 0;
  std::string path_;
};

}  // namespace platform

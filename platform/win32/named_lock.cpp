// The named mutex as the agent takes it: CreateMutexA with initial
// ownership; ERROR_ALREADY_EXISTS means another holder has it. The ownership
// is given back at once and the handle kept, so that the name stays taken
// for as long as the holder lives (the system closes it with the process).
#include "platform/named_lock.h"

#include <windows.h>

namespace platform {

NamedLockStatus NamedLock::Acquire(std::string_view cp949_name) {
  Release();
  path_.assign(cp949_name);
  if (path_.empty() || path_.find('\\') != std::string::npos || path_.find('\0') != std::string::npos ||
      path_.size() >= MAX_PATH) {
    last_error_ = ERROR_INVALID_NAME;
    return NamedLockStatus::kFailed;
  }
  const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, path_.c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    last_error_ = static_cast<int>(error);
    // Somebody else's object of that name, which this user may not open.
    return error == ERROR_ACCESS_DENIED ? NamedLockStatus::kAlreadyExists : NamedLockStatus::kFailed;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    last_error_ = ERROR_ALREADY_EXISTS;
    return NamedLockStatus::kAlreadyExists;
  }
  ::ReleaseMutex(mutex);
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  last_error_ = 0;
  return NamedLockStatus::kAcquired;
}

void NamedLock::Release() {
  if (handle_ < 0) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace platform

// The named mutex as the agent takes it: CreateMutexA with initial
// ownership; ERROR_ALREADY_EXISTS means another holder has it. The ownership
// is given back at once and the handle kept, so that the name stays taken
// for as long as the holder lives (the system closes it with the process).
#include "platform/named_lock.h"

#include <windows.h>

namespace platform {

NamedLockStatus NamedLock::Acquire(std::string_view cp949_name) {
  Release();
  m_Path.assign(cp949_name);
  if (m_Path.empty() || m_Path.find('\\') != std::string::npos || m_Path.find('\0') != std::string::npos ||
      m_Path.size() >= MAX_PATH) {
    m_LastError = ERROR_INVALID_NAME;
    return NamedLockStatus::kFailed;
  }
  const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, m_Path.c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    m_LastError = static_cast<int>(error);
    // Somebody else's object of that name, which this user may not open.
    return error == ERROR_ACCESS_DENIED ? NamedLockStatus::kAlreadyExists : NamedLockStatus::kFailed;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    m_LastError = ERROR_ALREADY_EXISTS;
    return NamedLockStatus::kAlreadyExists;
  }
  ::ReleaseMutex(mutex);
  m_Handle = reinterpret_cast<std::intptr_t>(mutex);
  m_LastError = 0;
  return NamedLockStatus::kAcquired;
}

void NamedLock::Release() {
  if (m_Handle < 0) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(m_Handle));
  m_Handle = -1;
}

}  // namespace platform

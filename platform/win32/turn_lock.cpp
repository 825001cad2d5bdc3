// The turn on Windows: a named mutex, kept open between turns. Windows gives
// a waiting mutex to its waiters in about the order they came; the death of
// its holder abandons it, which the next waiter takes as the turn.
#include "platform/turn_lock.h"

#include <windows.h>

#include <algorithm>

#include "common/area_name.h"

namespace platform {

TurnLock::~TurnLock() { Close(); }

void TurnLock::Close() {
  Give();
  if (m_Handle >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(m_Handle));
  m_Handle = -1;
  m_Path.clear();
}

TurnStatus TurnLock::Take(std::string_view name, int timeout_ms) {
  if (m_Held) return TurnStatus::kTaken;
  if (name.empty() || std::any_of(name.begin(), name.end(),
                                  [](char c) { return c <= 0x20 || c >= 0x7F || c == '\\' || c == '/'; })) {
    m_LastError = ERROR_INVALID_NAME;
    return TurnStatus::kFailed;
  }
  // The tests' namespace keeps agents started side by side apart.
  const std::string object_name = common::NamespacedAreaName("", std::string(name) + ".turn");
  if (m_Handle < 0 || object_name != m_Path) {
    Close();
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, object_name.c_str());
    if (mutex == nullptr) {
      m_LastError = static_cast<int>(::GetLastError());
      return TurnStatus::kFailed;
    }
    m_Handle = reinterpret_cast<std::intptr_t>(mutex);
    m_Path = object_name;
  }
  const DWORD waited = ::WaitForSingleObject(reinterpret_cast<HANDLE>(m_Handle),
                                             timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    m_Held = true;
    return TurnStatus::kTaken;
  }
  if (waited == WAIT_TIMEOUT) return TurnStatus::kTimedOut;
  m_LastError = static_cast<int>(::GetLastError());
  return TurnStatus::kFailed;
}

void TurnLock::Give() {
  if (!m_Held) return;
  m_Held = false;
  ::ReleaseMutex(reinterpret_cast<HANDLE>(m_Handle));
}

}  // namespace platform

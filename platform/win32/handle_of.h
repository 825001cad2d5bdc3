// The Windows kernel handle behind a neutral WaitHandle, and back.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/wait_handle.h"

namespace platform::win32 {

inline HANDLE HandleOf(WaitHandle handle) {
  return handle == kNoWaitHandle ? nullptr : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

inline WaitHandle WaitHandleOf(HANDLE handle) {
  return handle == nullptr ? kNoWaitHandle : static_cast<WaitHandle>(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace platform::win32

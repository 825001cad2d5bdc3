#include "platform/wait_handle.h"

#include <windows.h>

#include "win32/handle_of.h"

namespace platform {

// A wait handle on Windows is a waitable kernel object (an event): ready is
// signalled.
int WaitForHandle(WaitHandle handle, int milliseconds) {
  const HANDLE object = win32::HandleOf(handle);
  if (object == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  const DWORD limit = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
  switch (::WaitForSingleObject(object, limit)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: return 1;
    case WAIT_TIMEOUT: return 0;
    default: return -1;
  }
}

}  // namespace platform

#include "win32/winsock_library.h"

#include <winsock2.h>

namespace platform::win32 {

// WSAStartup and WSACleanup count their calls themselves; each use is one
// call of each.
bool UseWinsock() {
  WSADATA data{};
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void ReleaseWinsock() { ::WSACleanup(); }

}  // namespace platform::win32

// Windows Sockets 2 as the socket operations need it: started by the first
// user (WSAStartup, version 2.2) and released by the last (WSACleanup).
// Every socket of the platform layer holds one use for as long as it lives.
#pragma once

namespace platform::win32 {

// True when the library could be started (or runs already); each true must
// be matched by one ReleaseWinsock.
bool UseWinsock();
void ReleaseWinsock();

// One use for the length of a scope.
class WinsockUse {
 public:
  WinsockUse() : m_Ok(UseWinsock()) {}
  ~WinsockUse() {
    if (m_Ok) ReleaseWinsock();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool ok() const { return m_Ok; }

 private:
  bool m_Ok;
};

}  // namespace platform::win32

// File descriptors behind the platform's neutral handles, and an owner that
// closes one on every path.
#pragma once

#include <unistd.h>

#include "platform/wait_handle.h"

namespace platform::posix {

inline WaitHandle WaitHandleOf(int fd) { return static_cast<WaitHandle>(fd); }
inline int DescriptorOf(WaitHandle handle) { return static_cast<int>(handle); }

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_Fd(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return m_Fd; }
  // Closes the one held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = fd;
  }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = m_Fd;
    m_Fd = -1;
    return fd;
  }

 private:
  int m_Fd = -1;
};

}  // namespace platform::posix

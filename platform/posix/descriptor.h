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
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes the one held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace platform::posix

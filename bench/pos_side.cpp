#include "pos_side.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {

RawWindow::~RawWindow() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawWindow::Connect(const std::string& socket_path) {
  fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  return fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool RawWindow::Send(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam, const void* data,
                     std::uint32_t count, std::int64_t& result) {
  std::vector<std::uint8_t> packet(36 + count, 0);
  std::memcpy(packet.data(), &message, 4);
  std::memcpy(packet.data() + 8, &wparam, 8);
  std::memcpy(packet.data() + 16, &lparam, 8);
  std::memcpy(packet.data() + 32, &count, 4);
  if (count > 0) std::memcpy(packet.data() + 36, data, count);
  if (::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size()))
    return false;
  std::int64_t reply = 0;
  if (::recv(fd_, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply)) return false;
  result = reply;
  return true;
}

MappedArea::~MappedArea() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

bool MappedArea::Open(const std::string& name, std::size_t size) {
  const int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<unsigned char*>(p);
  size_ = size;
  return true;
}

char MappedArea::Flag() const {
  return static_cast<char>(
      std::atomic_ref<unsigned char>(const_cast<unsigned char&>(data_[0])).load(std::memory_order_acquire));
}

}  // namespace bench

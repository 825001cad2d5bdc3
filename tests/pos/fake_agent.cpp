#include "fake_agent.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace testing_support {

FakeAgent::FakeAgent(const std::string& folder) : path_(folder + "/Varnik") {
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener_ < 0 || path_.size() >= sizeof address.sun_path) {
    throw std::runtime_error("fake agent: no socket");
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::pipe(stop_) != 0) {
    throw std::runtime_error("fake agent: cannot listen at " + path_);
  }
  thread_ = std::thread([this] { Serve(); });
}

FakeAgent::~FakeAgent() {
  (void)!::write(stop_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(stop_[0]);
  ::close(stop_[1]);
  ::unlink(path_.c_str());
}

void FakeAgent::SetReply(Reply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  reply_ = reply;
}

void FakeAgent::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_ = std::move(handler);
}

std::vector<FakeAgent::Packet> FakeAgent::packets() const {
  std::lock_guard<std::mutex> guard(lock_);
  return packets_;
}

int FakeAgent::connections() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}

bool FakeAgent::WaitForPackets(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return packets_.size() >= n; });
}

void FakeAgent::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++connections_;
    }
    ServeConnection(fd);
    ::close(fd);
  }
}

// Packets of one connection in order, each answered before the next is read.
void FakeAgent::ServeConnection(int fd) {
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return;
    const Packet packet(buffer.begin(), buffer.begin() + n);
    Reply reply;
    Handler handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      reply = reply_;
      handler = handler_;
    }
    const std::int64_t result = handler ? handler(packet) : 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      packets_.push_back(packet);
      changed_.notify_all();
    }
    switch (reply) {
      case Reply::kResult: {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
          bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(result) >> (8 * i));
        (void)!::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL);
        break;
      }
      case Reply::kNone: break;
      case Reply::kClose: return;
      case Reply::kShort: (void)!::send(fd, "abc", 3, MSG_NOSIGNAL); break;
    }
  }
}

std::vector<std::uint8_t> PacketOf(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam,
                                   std::uint64_t dwdata, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(message, 4);
  put(0, 4);
  put(wparam, 8);
  put(static_cast<std::uint64_t>(lparam), 8);
  put(dwdata, 8);
  put(data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace testing_support

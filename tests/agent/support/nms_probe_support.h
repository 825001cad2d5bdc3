// Helpers of the NMS and probing tests: a UDP listener standing in for the
// NMS server, a clock whose waits are recorded (and last a little real time,
// so the watch thread gets to answer), and a tool run as a child process.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/clock.h"

namespace nms_probe_test {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// A UDP socket on 127.0.0.1 with a port of the system's choice.
class UdpListener {
 public:
  UdpListener() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
      port_ = ntohs(local.sin_port);
    }
  }
  ~UdpListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  int port() const { return port_; }

  // The next datagram within `timeout`, or nothing.
  std::optional<Bytes> Receive(std::chrono::milliseconds timeout) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    Bytes datagram(4096);
    const ssize_t n = ::recv(fd_, datagram.data(), datagram.size(), 0);
    if (n < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(n));
    return datagram;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Ticks move only by what the code sleeps; every sleep is recorded and also
// lasts `real_ms` of real time. `on_sleep` (optional) runs before each one.
class ProbeClock final : public platform::IClock {
 public:
  explicit ProbeClock(std::uint32_t real_ms = 5) : real_ms_(real_ms) {}
  std::uint32_t TickCount() override { return ticks_.load(); }
  void Sleep(std::uint32_t milliseconds) override {
    if (on_sleep) on_sleep();
    {
      std::lock_guard<std::mutex> guard(lock_);
      sleeps_.push_back(milliseconds);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(real_ms_));
    ticks_.fetch_add(milliseconds);
  }
  platform::LocalTime Now() override { return {2024, 3, 5, 9, 7, 3}; }

  std::vector<std::uint32_t> sleeps() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sleeps_;
  }
  void ClearSleeps() {
    std::lock_guard<std::mutex> guard(lock_);
    sleeps_.clear();
  }

  std::function<void()> on_sleep;

 private:
  std::atomic<std::uint32_t> ticks_{5000};
  std::uint32_t real_ms_;
  mutable std::mutex lock_;
  std::vector<std::uint32_t> sleeps_;
};

// One of the project's tools as a child process, its output read line by line.
using Child = testing_support::ChildProcess;

}  // namespace nms_probe_test

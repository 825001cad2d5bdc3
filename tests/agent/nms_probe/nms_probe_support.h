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

// One of the project's tools as a child process, its standard output read
// through a pipe.
class Child {
 public:
  Child(const std::string& path, const std::vector<std::string>& args) {
    // Everything the child needs is made before fork: other threads of the
    // test may hold the allocator's lock at that moment.
    std::vector<std::string> copy = args;
    std::string program = path;
    std::vector<char*> argv{program.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of output (without its newline), or "" after `timeout_ms`.
  std::string ReadLine(int timeout_ms = 5000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto newline = output_.find('\n', taken_);
      if (newline != std::string::npos) {
        std::string line = output_.substr(taken_, newline - taken_);
        taken_ = newline + 1;
        return line;
      }
      if (!ReadMore(deadline)) return {};
    }
  }

  // Waits for the exit (killing the child after `timeout_ms`); its exit
  // code, or 128 when it did not exit by itself.
  int Wait(int timeout_ms = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    while (ReadMore(deadline)) {
    }
    if (SteadyClock::now() >= deadline) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return status_;
  }
  const std::string& output() const { return output_; }

 private:
  bool ReadMore(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (out_ < 0 || left <= 0) return false;
    pollfd watched{out_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string output_;
  std::size_t taken_ = 0;
};

}  // namespace nms_probe_test

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args) {
  // Everything the child needs is made before fork: other threads of the
  // test may hold the allocator's lock at that moment.
  std::vector<std::string> copy = args;
  std::string program = path;
  // These pointers reach into program and copy, so neither string may change before execv.
  std::vector<char*> argv{program.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stream flushing copied from the test process.
    _exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
}

ChildProcess::~ChildProcess() {
  // Once reaped, the child's pid may belong to another process, so the kill is sent only while
  // status_ is negative.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::string ChildProcess::ReadLine(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto newline = output_.find('\n', taken_);
    if (newline != std::string::npos) {
      std::string line = output_.substr(taken_, newline - taken_);
      taken_ = newline + 1;
      return line;
    }
    // An unfinished line stays in output_, and a later call can still return it whole.
    if (!ReadMore(deadline)) return {};
  }
}

int ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (status_ >= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ReadMore(deadline)) {
  }
  if (std::chrono::steady_clock::now() >= deadline) ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return status_;
}

bool ChildProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
          .count();
  if (out_ < 0 || left <= 0) return false;
  pollfd watched{out_, POLLIN, 0};
  if (::poll(&watched, 1, static_cast<int>(left)) <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::read(out_, chunk, sizeof chunk);
  if (n <= 0) return false;
  output_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

pid_t HoldFlockInChild(const std::string& path, std::chrono::milliseconds how_long) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::usleep(static_cast<useconds_t>(how_long.count() * 1000));
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool held = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (child > 0 && !held) ::waitpid(child, nullptr, 0);
  return held ? child : -1;
}

}  // namespace testing_support

// One of the project's tools as a child process of a test, its standard
// output read through a pipe line by line. A child still running at the end
// is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  // Starts `path` with `args` (not counting the program's own name).
  ChildProcess(const std::string& path, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line of output (without its newline), or "" after `timeout_ms`.
  std::string ReadLine(int timeout_ms = 5000);
  // Waits for the exit, reading the output meanwhile (killing the child
  // after `timeout_ms`): its exit code, or 128 when it did not exit itself.
  int Wait(int timeout_ms = 10000);
  // Everything read so far (all of it after Wait).
  const std::string& output() const { return output_; }

 private:
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string output_;
  std::size_t taken_ = 0;
};

// A process of its own that takes an exclusive flock on `path` (made if
// missing) and holds it for `how_long`, as a program that does not use the
// project's libraries would; returns once the lock is held (-1 when the
// child could not be made). The caller waits for the pid.
pid_t HoldFlockInChild(const std::string& path, std::chrono::milliseconds how_long);

}  // namespace testing_support

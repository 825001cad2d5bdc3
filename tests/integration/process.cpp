/*
 * Runs programs as forked children whose output goes to files, which the parent can read while
 * they run or after they end. An exit status can be collected from the system just once, so Wait
 * and Kill store it in status_ and later calls answer from there. Stop, running and Run are built
 * on those two.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace integration {
namespace {

// Exit code 3 stays 3, and death by SIGKILL (9) becomes 137.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

Process::~Process() { Kill(); }

bool Process::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& log_folder, const std::string& name) {
  // The counter is shared by all objects, so two runs named "run" write to different files, such
  // as run.0.out and run.1.out.
  static std::atomic<int> counter{0};
  const std::string stem = log_folder + "/" + name + "." + std::to_string(counter.fetch_add(1));
  stdout_path_ = stem + ".out";
  stderr_path_ = stem + ".err";
  // True from Start means that the fork worked. A program that cannot be executed shows up later
  // as exit status 127.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // These changes happen in the child, so the test's own environment stays as it was.
    for (const auto& [key, value] : env) {
      if (value == kUnset) {
        ::unsetenv(key.c_str());
      } else {
        ::setenv(key.c_str(), value.c_str(), 1);
      }
    }
    const int out = ::open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A program that reads its input gets end of file instead of waiting on the test's terminal.
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::dup2(in, 0);
    std::vector<char*> args;
    // The first argument is used as a path, without a search through PATH.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  pid_ = child;
  status_.reset();
  return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  if (pid_ < 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    // The child is checked before the deadline, so a limit of zero still makes one check.
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = StatusOf(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> Process::Stop(std::chrono::milliseconds grace) {
  if (status_ || pid_ < 0) return status_;
  ::kill(pid_, SIGTERM);
  if (auto status = Wait(grace)) return status;
  // A child that outlasts the grace period is reported as 137.
  Kill();
  return status_;
}

void Process::Kill() {
  if (pid_ < 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  // This wait blocks, which is acceptable because SIGKILL cannot be caught, and it leaves no
  // zombie behind.
  if (::waitpid(pid_, &raw, 0) == pid_) status_ = StatusOf(raw);
}

// Not const, because the check may collect and store the exit status.
bool Process::running() { return pid_ >= 0 && !Wait(std::chrono::milliseconds(0)); }

std::string Process::Stdout() const { return testing_support::ReadFile(stdout_path_); }
std::string Process::Stderr() const { return testing_support::ReadFile(stderr_path_); }

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Both files are searched from their start each time, so text written before the call counts
  // too.
  while (Stdout().find(text) == std::string::npos && Stderr().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

RunResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& log_folder, std::chrono::milliseconds limit) {
  Process p;
  RunResult result;
  if (!p.Start(argv, env, log_folder, "run")) return result;
  const auto status = p.Wait(limit);
  if (!status) p.Kill();
  // Time-out and failed start both give -1, not the 137 of the kill. The output written so far is
  // still returned.
  result.status = status.value_or(-1);
  result.out = p.Stdout();
  result.err = p.Stderr();
  return result;
}

}  // namespace integration

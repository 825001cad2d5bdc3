// Starting the project's real programs from integration tests: a child
// process with its own environment, its output captured in files, waited for
// with a time limit and never left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace integration {

inline constexpr const char kUnset[] = "\x01unset";

class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts `argv[0]` with `argv`, the test's environment plus `env` (the
  // value kUnset removes a variable), stdout and stderr into files in
  // `log_folder`.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& log_folder, const std::string& name);
  // Waits up to `limit` for the process to end; its exit status (the signal
  // number + 128 when killed), or nothing on time-out.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // SIGTERM, then SIGKILL after `grace` if it has not ended.
  std::optional<int> Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  void Kill();
  bool running();

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until the output holds `text`, up to `limit`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stdout_path_;
  std::string stderr_path_;
};

// Runs a program to its end (up to `limit`), returning its exit status and
// standard output.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& log_folder, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace integration

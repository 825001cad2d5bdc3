#include "agent_harness.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "varnik_pos.h"

namespace bench {

std::vector<std::uint8_t> Frame(const std::string& body) {
  std::vector<std::uint8_t> frame = {0x02};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(0x03);
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) lrc ^= frame[i];
  frame.push_back(lrc);
  return frame;
}

const char* AgentHarness::AgentPath(const char* built) {
  const char* other = std::getenv("VARNIK_BENCH_AGENT");
  return other != nullptr && *other != '\0' ? other : built;
}

AgentHarness::~AgentHarness() {
  Stop();
  delete terminal_;
  // Areas an agent that was killed could not remove.
  if (!namespace_.empty()) {
    ::shm_unlink(flag_area_name().c_str());
    ::shm_unlink(answer_area_name().c_str());
  }
  RemoveFolder(folder_);
  RemoveFolder(runtime_);
}

void AgentHarness::Stop() {
  if (agent_ <= 0) return;
  ::kill(agent_, SIGTERM);
  ::waitpid(agent_, nullptr, 0);
  agent_ = -1;
}

bool AgentHarness::Prepare(const AgentOptions& options, std::string& error) {
  options_ = options;
  if (options.install_on_tmpfs) {
    char pattern[] = "/dev/shm/varnik-bench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) folder_ = pattern;
  } else {
    folder_ = MakeRunFolder(options.label);
  }
  // The window's socket needs a short path, and is no file the agent
  // writes: it stays in /tmp.
  char runtime_pattern[] = "/tmp/varnik-bench-run-XXXXXX";
  if (folder_.empty() || ::mkdtemp(runtime_pattern) == nullptr) {
    error = "no private folder";
    return false;
  }
  runtime_ = runtime_pattern;
  install_ = folder_ + "/install";
  std::filesystem::create_directories(install_);
  std::filesystem::create_directories(install_ + "/log");
  ::chmod(runtime_.c_str(), 0700);
  namespace_ = options.label + std::to_string(::getpid()) + "-";
  ::setenv("RURIVO_D1_DIR", install_.c_str(), 1);
  ::setenv("RURIVO_D1_REGISTRY", (folder_ + "/registry.ini").c_str(), 1);
  ::setenv("RURIVO_D1_NAMESPACE", namespace_.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);

  if (!line_.Create(&error)) return false;
  std::ofstream registry(folder_ + "/registry.ini");
  registry << "[SerialPorts]\n";
  for (int n = 1; n <= 10; ++n) {
    registry << "COM" << n << "=" << (n == options.com_port ? line_.slave_path() : folder_ + "/absent")
             << "\n";
  }
  // The 118-byte settings record: the port, 115200 bit/s, no VAN server,
  // the NMS server if any, a CAT-ID.
  std::string record(118, ' ');
  const auto put = [&record](std::size_t at, const std::string& text) {
    record.replace(at, text.size(), text);
  };
  char number[8];
  std::snprintf(number, sizeof number, "%02d", options.com_port);
  put(0, number);
  put(2, "115200");
  if (options.nms_port > 0) {
    put(34, "127.0.0.1");
    std::snprintf(number, sizeof number, "%06d", options.nms_port);
    put(54, number);
  }
  put(60, "BENCH00001");
  std::ofstream settings(install_ + "/lumocfg.ini");
  settings << record;
  terminal_ = new termsim::TermPeer(line_.master(), nullptr);
  return true;
}

bool AgentHarness::Launch(const char* program, const std::vector<std::string>& arguments,
                          std::string& error) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  agent_ = ::fork();
  if (agent_ < 0) {
    error = "cannot fork";
    return false;
  }
  if (agent_ == 0) {
    // Pinned before it starts, so that every thread it makes is pinned.
    if (options_.cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(options_.cpu, &set);
      (void)sched_setaffinity(0, sizeof set, &set);
    }
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  return true;
}

bool AgentHarness::AnswerProbe(std::string& error, int timeout_ms) {
  std::vector<std::uint8_t> probe;
  if (!terminal_->ReadExactly(3, probe, timeout_ms)) {
    error = "the agent did not probe";
    return false;
  }
  terminal_->Send(std::vector<std::uint8_t>{'@'});
  return true;
}

bool AgentHarness::WaitForWindow(std::string& error, int poll_us) {
  const double give_up = NowUs() + 5e6;
  while (varnik_pos_find_agent() != 0) {
    if (NowUs() > give_up) {
      error = "the agent's window did not appear";
      return false;
    }
    ::usleep(static_cast<useconds_t>(poll_us));
  }
  return true;
}

bool AgentHarness::Start(const char* agent_path, std::string& error, const AgentOptions& options) {
  return Prepare(options, error) && Launch(AgentPath(agent_path), {"--headless"}, error) &&
         AnswerProbe(error) && WaitForWindow(error);
}

}  // namespace bench

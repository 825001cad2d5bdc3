#include "agent_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "varnik_pos.h"

namespace bench {

double NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

std::vector<std::uint8_t> Frame(const std::string& body) {
  std::vector<std::uint8_t> frame = {0x02};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(0x03);
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) lrc ^= frame[i];
  frame.push_back(lrc);
  return frame;
}

AgentHarness::~AgentHarness() {
  if (agent_ > 0) {
    ::kill(agent_, SIGTERM);
    ::waitpid(agent_, nullptr, 0);
  }
  delete terminal_;
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

bool AgentHarness::Start(const char* agent_path, std::string& error) {
  // Another build's agent may be measured with the same harness.
  if (const char* other = std::getenv("VARNIK_BENCH_AGENT"); other != nullptr && *other != '\0') agent_path = other;
  char folder_template[] = "/tmp/varnik-bench-XXXXXX";
  if (::mkdtemp(folder_template) == nullptr) {
    error = "no temporary folder";
    return false;
  }
  folder_ = folder_template;
  const std::string install = folder_ + "/install";
  std::filesystem::create_directories(install);
  std::filesystem::create_directories(folder_ + "/run");
  ::chmod((folder_ + "/run").c_str(), 0700);
  ::setenv("RURIVO_D1_DIR", install.c_str(), 1);
  ::setenv("RURIVO_D1_REGISTRY", (folder_ + "/registry.ini").c_str(), 1);
  ::setenv("RURIVO_D1_NAMESPACE", ("bench" + std::to_string(::getpid()) + "-").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);

  if (!line_.Create(&error)) return false;
  {
    std::ofstream registry(folder_ + "/registry.ini");
    registry << "[SerialPorts]\n";
    for (int n = 1; n <= 10; ++n) {
      registry << "COM" << n << "=" << (n == 3 ? line_.slave_path() : folder_ + "/absent") << "\n";
    }
    std::ofstream settings(install + "/lumocfg.ini");
    settings << "03115200" << std::string(110, ' ');
  }

  agent_ = ::fork();
  if (agent_ == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    ::execl(agent_path, agent_path, "--headless", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  terminal_ = new termsim::TermPeer(line_.master(), nullptr);
  std::vector<std::uint8_t> probe;
  if (!terminal_->ReadExactly(3, probe, 10000)) {
    error = "the agent did not probe";
    return false;
  }
  terminal_->Send(std::vector<std::uint8_t>{'@'});
  for (int i = 0; i < 500 && varnik_pos_find_agent() != 0; ++i) ::usleep(10000);
  if (varnik_pos_find_agent() != 0) {
    error = "the agent's window did not appear";
    return false;
  }
  return true;
}

}  // namespace bench

// The agent-added latency of a card request: from the simulated terminal's
// LRC byte written to the answer visible, with the flag "1", to a POS reader
// of the shared areas — through the real agent, its watch thread, main loop,
// reply reader and areas. Median and 99th percentile, beside the time the
// same frame takes on the line at 115,200 bits per second.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "term_peer.h"
#include "varnik_pos.h"

namespace {

double NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

int main() {
  char folder_template[] = "/tmp/card-latency-XXXXXX";
  const std::string folder = ::mkdtemp(folder_template);
  const std::string install = folder + "/install";
  std::filesystem::create_directories(install);
  std::filesystem::create_directories(folder + "/run");
  ::chmod((folder + "/run").c_str(), 0700);
  ::setenv("RURIVO_D1_DIR", install.c_str(), 1);
  ::setenv("RURIVO_D1_REGISTRY", (folder + "/registry.ini").c_str(), 1);
  ::setenv("RURIVO_D1_NAMESPACE", ("bench" + std::to_string(::getpid()) + "-").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);

  termsim::PtyPair line;
  std::string error;
  if (!line.Create(&error)) {
    std::fprintf(stderr, "card_latency: %s\n", error.c_str());
    return 1;
  }
  {
    std::ofstream registry(folder + "/registry.ini");
    registry << "[SerialPorts]\n";
    for (int n = 1; n <= 10; ++n) {
      registry << "COM" << n << "=" << (n == 3 ? line.slave_path() : folder + "/absent") << "\n";
    }
    std::ofstream settings(install + "/lumocfg.ini");
    settings << "03115200" << std::string(110, ' ');
  }

  const pid_t agent = ::fork();
  if (agent == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    ::execl(VARNIK_AGENT_PATH, VARNIK_AGENT_PATH, "--headless", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  termsim::TermPeer terminal(line.master(), nullptr);
  std::vector<std::uint8_t> probe;
  if (!terminal.ReadExactly(3, probe, 10000)) {
    std::fprintf(stderr, "card_latency: the agent did not probe\n");
    ::kill(agent, SIGKILL);
    return 1;
  }
  terminal.Send(std::vector<std::uint8_t>{'@'});
  for (int i = 0; i < 500 && varnik_pos_find_agent() != 0; ++i) ::usleep(10000);

  const std::string request = "\x02" "B0010ABCDEFGHIJ\x03";
  std::vector<std::uint8_t> answer = {0x02};
  const std::string body = "00APPROVED 12345678 0000";
  answer.insert(answer.end(), body.begin(), body.end());
  answer.push_back(0x03);
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i < answer.size(); ++i) lrc ^= answer[i];
  answer.push_back(lrc);

  varnik_pos_reader* reader = varnik_pos_reader_new();
  constexpr int kSamples = 400;
  std::vector<double> samples;
  for (int i = 0; i < kSamples + 20; ++i) {
    std::int64_t result = 0;
    if (varnik_pos_copy_data(request.size(), 0, request.data(), request.size(), 5000, &result) != 0) {
      std::fprintf(stderr, "card_latency: the request did not reach the agent\n");
      break;
    }
    std::vector<std::uint8_t> framed;
    if (!terminal.ReadFrame(framed, 5000)) break;
    terminal.Send(std::vector<std::uint8_t>{0x06});
    ::usleep(2000);  // the acceptance first, as a terminal sends it
    terminal.Send(answer);
    const double start = NowUs();
    int flag = 0;
    // The reader polls as a POS program does, if much more often: a reader
    // spinning flat out on this machine slows the agent's threads down.
    while (varnik_pos_read_flag(reader, &flag) == 0 && flag != 1) {
      ::usleep(20);
      if (NowUs() - start > 5e6) break;
    }
    const double end = NowUs();
    std::vector<std::uint8_t> ack;
    terminal.ReadExactly(1, ack, 5000);
    varnik_pos_sp_msg(0, 5, 5000, &result);
    if (flag != 1) {
      std::fprintf(stderr, "card_latency: no answer\n");
      break;
    }
    if (i >= 20) samples.push_back(end - start);
  }
  varnik_pos_reader_free(reader);
  ::kill(agent, SIGTERM);
  ::waitpid(agent, nullptr, 0);
  std::filesystem::remove_all(folder);
  if (samples.empty()) return 1;

  std::sort(samples.begin(), samples.end());
  std::printf("card request, terminal's LRC byte written -> flag \"1\" seen by a POS reader (%zu samples):\n",
              samples.size());
  std::printf("  median %.1f us, 99th percentile %.1f us, max %.1f us\n", samples[samples.size() / 2],
              samples[samples.size() * 99 / 100], samples.back());
  std::printf("  (the %zu-byte answer frame takes %.1f us on the line at 115200 bit/s)\n", answer.size(),
              static_cast<double>(answer.size()) * 10.0 / 115200.0 * 1e6);
  return 0;
}

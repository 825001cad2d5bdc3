// The idle agent: how often each of its threads wakes up over a minute with
// nothing to do (context switches from /proc/<pid>/task/*/status, counted
// after the start-up has settled), and the memory it holds (VmRSS, and the
// resident bytes of each mapping from /proc/<pid>/smaps, by library);
// bare_agent beside it, started the same way. $VARNIK_IDLE_SECONDS changes
// the minute, for a quick look.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agent_harness.h"

namespace {

struct ThreadCount {
  std::string name;
  long voluntary = 0;
  long involuntary = 0;
};

std::map<int, ThreadCount> Threads(pid_t pid) {
  std::map<int, ThreadCount> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return threads;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    ThreadCount count;
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) count.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) count.voluntary = std::atol(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) count.involuntary = std::atol(line.c_str() + 27);
    }
    threads[std::atoi(entry->d_name)] = count;
  }
  ::closedir(dir);
  return threads;
}

long StatusKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

long RollupKb(pid_t pid, const char* field) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

// Resident kilobytes by what is mapped: a library by its name, the
// program, the heap, the stacks, and anonymous memory.
std::vector<std::pair<std::string, long>> ResidentByMapping(pid_t pid, const std::string& program) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> by_name;
  std::string line;
  std::string current;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (!first.empty() && first.back() == ':' && first != "VmFlags:") {
      if (first == "Rss:") {
        long kb = 0;
        fields >> kb;
        by_name[current] += kb;
      }
      continue;
    }
    if (first.find('-') == std::string::npos || first == "VmFlags:") continue;
    std::string perms, offset, device, inode, path;
    fields >> perms >> offset >> device >> inode;
    std::getline(fields, path);
    path.erase(0, path.find_first_not_of(' '));
    if (path.empty()) {
      current = "anonymous";
    } else if (path == program) {
      current = "the program";
    } else if (path[0] == '/') {
      current = path.substr(path.rfind('/') + 1);
      const auto so = current.find(".so");
      if (so != std::string::npos) current = current.substr(0, so);
    } else {
      current = path;  // [heap], [stack], [vdso] ...
    }
  }
  std::vector<std::pair<std::string, long>> sorted(by_name.begin(), by_name.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

bool Report(const char* who, pid_t pid, const std::string& program, int seconds,
            std::map<int, ThreadCount> before) {
  const std::map<int, ThreadCount> after = Threads(pid);
  long total = 0;
  std::printf("%s: wake-ups over %d s, by thread:\n", who, seconds);
  for (const auto& [tid, count] : after) {
    const auto old = before.find(tid);
    const long woke = old == before.end() ? count.voluntary + count.involuntary
                                          : count.voluntary - old->second.voluntary + count.involuntary -
                                                old->second.involuntary;
    total += woke;
    std::printf("  %-16s tid %-8d %ld%s\n", count.name.c_str(), tid, woke,
                old == before.end() ? " (new)" : "");
  }
  std::printf("  total %ld\n", total);
  std::printf(
      "%s: VmRSS %ld kB (anonymous %ld kB, files %ld kB, shared memory %ld kB); its own share of it "
      "(Pss) %ld kB\n",
      who, StatusKb(pid, "VmRSS:"), StatusKb(pid, "RssAnon:"), StatusKb(pid, "RssFile:"),
      StatusKb(pid, "RssShmem:"), RollupKb(pid, "Pss:"));
  const auto mappings = ResidentByMapping(pid, program);
  std::printf("  resident by mapping:");
  int shown = 0;
  for (const auto& [name, kb] : mappings) {
    if (kb == 0 || shown++ == 12) break;
    std::printf("%s %s %ld kB", shown == 1 ? "" : ",", name.c_str(), kb);
  }
  std::printf("\n");
  return total == 0;
}

}  // namespace

int main() {
  const char* chosen = std::getenv("VARNIK_IDLE_SECONDS");
  const int seconds = chosen != nullptr && std::atoi(chosen) > 0 ? std::atoi(chosen) : 60;
  bench::AgentHarness agent;
  bench::AgentHarness bare;
  std::string error;
  // An NMS server for the reporter to report to: its thread is part of
  // the idle agent.
  const int nms = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (nms < 0 || ::bind(nms, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(nms, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fprintf(stderr, "agent_idle: no NMS socket\n");
    return 1;
  }
  bench::AgentOptions agent_options;
  agent_options.label = "idle";
  agent_options.nms_port = ntohs(address.sin_port);
  bench::AgentOptions bare_options;
  bare_options.label = "idlebare";
  const char* agent_program = bench::AgentHarness::AgentPath(VARNIK_AGENT_PATH);
  if (!agent.Start(VARNIK_AGENT_PATH, error, agent_options) || !bare.Prepare(bare_options, error) ||
      !bare.Launch(BARE_AGENT_PATH, {bare.line().slave_path(), bare.window_socket(), bare.area_namespace()},
                   error) ||
      !bare.AnswerProbe(error)) {
    std::fprintf(stderr, "agent_idle: %s\n", error.c_str());
    return 1;
  }
  // What start-up still has to do (the NMS reporter's first round, the
  // probe's last reads) is over after a second.
  ::sleep(2);
  const auto agent_before = Threads(agent.pid());
  const auto bare_before = Threads(bare.pid());
  ::sleep(static_cast<unsigned>(seconds));
  char real[4096] = {};
  const ssize_t n = ::readlink(agent_program, real, sizeof real - 1);
  const std::string program =
      n > 0 && real[0] == '/' ? std::string(real, static_cast<std::size_t>(n)) : agent_program;
  const bool quiet = Report("agent", agent.pid(), program, seconds, agent_before);
  int reports = 0;
  char datagram[256];
  while (::recv(nms, datagram, sizeof datagram, MSG_DONTWAIT) > 0) ++reports;
  std::printf("  NMS reports received since the start: %d (one at the start, then one every 180 s)\n",
              reports);
  (void)Report("bare_agent (floor)", bare.pid(), BARE_AGENT_PATH, seconds, bare_before);
  std::printf("targets: no wake-up in %d s: %s; VmRSS <= 10240 kB: %ld kB (%s)\n", seconds,
              quiet ? "met" : "NOT met", StatusKb(agent.pid(), "VmRSS:"),
              StatusKb(agent.pid(), "VmRSS:") <= 10240 ? "met" : "NOT met");
  return 0;
}

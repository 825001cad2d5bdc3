#include "bench_support.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bench {

double NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

Figures Summarise(std::vector<double> samples) {
  Figures f;
  if (samples.empty()) return f;
  std::sort(samples.begin(), samples.end());
  f.count = samples.size();
  f.median = samples[samples.size() / 2];
  f.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  f.max = samples.back();
  return f;
}

std::string Describe(const Figures& f) {
  char text[160];
  std::snprintf(text, sizeof text, "median %8.1f us, p99 %8.1f us, max %8.1f us (n=%zu)", f.median, f.p99,
                f.max, f.count);
  return text;
}

void PrintComparison(const char* what, const Figures& measured, const char* baseline_name,
                     const Figures& baseline) {
  std::printf("  %-34s %s\n", what, Describe(measured).c_str());
  std::printf("  %-34s %s\n", baseline_name, Describe(baseline).c_str());
  const double ratio = baseline.median > 0 ? measured.median / baseline.median : 0;
  const double ratio99 = baseline.p99 > 0 ? measured.p99 / baseline.p99 : 0;
  std::printf("  %-34s x%.2f (p99 x%.2f), +%.1f us at the median, +%.1f us at p99\n", "ratio, difference",
              ratio, ratio99, measured.median - baseline.median, measured.p99 - baseline.p99);
}

CpuPlan CpuPlan::Make() {
  CpuPlan plan;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) plan.allowed.push_back(cpu);
    }
  }
  // VARNIK_BENCH_NO_PIN: every party where the system puts it.
  const char* no_pin = std::getenv("VARNIK_BENCH_NO_PIN");
  if (plan.allowed.empty() || (no_pin != nullptr && *no_pin != '\0')) return plan;
  const auto pick = [&](std::size_t i) { return plan.allowed[i % plan.allowed.size()]; };
  plan.terminal = pick(0);
  plan.reader = pick(1);
  plan.agent = pick(2);
  plan.server = pick(3);
  return plan;
}

std::string CpuPlan::Describe() const {
  char text[160];
  std::snprintf(text, sizeof text, "CPUs: harness %d, POS reader %d, agent %d, VAN server %d (of %zu)",
                terminal, reader, agent, server, allowed.size());
  return text;
}

bool PinThisThread(int cpu) {
  if (cpu < 0) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool PinProcess(pid_t pid, int cpu) {
  if (cpu < 0) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    ok = sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof set, &set) == 0 && ok;
  }
  ::closedir(dir);
  return ok;
}

std::string MakeRunFolder(const std::string& name) {
  const char* chosen = std::getenv("VARNIK_BENCH_DIR");
  const std::string base = chosen != nullptr && *chosen != '\0' ? chosen : BENCH_RUN_DIR;
  std::error_code ignored;
  std::filesystem::create_directories(base, ignored);
  std::string pattern = base + "/" + name + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

std::string FileSystemOf(const std::string& path) {
  // The mount that holds the path: the longest mount point that prefixes
  // its real path.
  std::error_code ignored;
  const std::string real = std::filesystem::weakly_canonical(path, ignored).string();
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  std::string best_point;
  std::string best_type = "unknown";
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    fields >> device >> point >> type;
    const bool prefixes = real.compare(0, point.size(), point) == 0 &&
                          (real.size() == point.size() || point == "/" || real[point.size()] == '/');
    if (prefixes && point.size() >= best_point.size()) {
      best_point = point;
      best_type = type;
    }
  }
  return best_type + " (mounted on " + best_point + ")";
}

void RemoveFolder(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace bench

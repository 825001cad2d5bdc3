// What the harnesses that drive the real programs share: the clock, the
// figures of a set of samples and their ratio to a baseline, the CPUs each
// party is pinned to, and the private folder on the real file system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in microseconds: one clock for every process of a run.
double NowUs();

struct Figures {
  std::size_t count = 0;
  double median = 0;
  double p99 = 0;
  double max = 0;
};

Figures Summarise(std::vector<double> samples);

// "median 41.0 us, p99 60.2 us, max 90.1 us (n=400)".
std::string Describe(const Figures& f);

// One line of a comparison: the measured road, its baseline from the same
// run, and their ratio and difference (medians; p99 beside).
void PrintComparison(const char* what, const Figures& measured, const char* baseline_name,
                     const Figures& baseline);

// The CPUs this process may run on, and the one given to each party of a
// harness: the harness's own main thread (the terminal, the POS writer),
// the POS reader, the agent (all its threads), the VAN server. With fewer
// CPUs than parties they share, in that order. $VARNIK_BENCH_NO_PIN set
// leaves every party unpinned.
struct CpuPlan {
  std::vector<int> allowed;
  int terminal = -1;
  int reader = -1;
  int agent = -1;
  int server = -1;

  static CpuPlan Make();
  std::string Describe() const;
};

// Pins the calling thread to one CPU (-1: leaves it as it is); false when
// the system refuses.
bool PinThisThread(int cpu);
// Pins every thread of process `pid` (as /proc lists them now).
bool PinProcess(pid_t pid, int cpu);

// A new private folder for one run: under $VARNIK_BENCH_DIR when set,
// otherwise under this build's bench folder, so that it lies on the file
// system the tree is built on rather than on a tmpfs /tmp. Empty when it
// cannot be made.
std::string MakeRunFolder(const std::string& name);

// The type of the file system a path lies on ("ext4", "tmpfs", ...) and
// where it is mounted, for the reports.
std::string FileSystemOf(const std::string& path);

// Removes a folder and everything in it.
void RemoveFolder(const std::string& path);

}  // namespace bench

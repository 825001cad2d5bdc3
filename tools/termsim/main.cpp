// termsim: a simulated card terminal on the master side of a pseudo-terminal.
//
//   termsim [--link PATH] [--quiet] [--linger MS] (--script FILE | -e STEPS)...
//
// Prints "termsim: line /dev/pts/N" first, so the agent can be pointed at the
// slave (or at PATH, a symbolic link to it), then runs the scenario and exits
// 0 when every expectation was met, 1 otherwise, 2 on a usage error. After the
// last step the line stays open for --linger milliseconds (default 500): a
// pseudo-terminal drops what its slave has not read yet when the master closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pty_pair.h"
#include "scenario.h"
#include "script.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: termsim [--link PATH] [--quiet] [--linger MS] (--script FILE | -e STEPS)...\n"
               "steps: send, frame, badframe, expect, expect-frame, answer-probe,\n"
               "       expect-silence, drain, sleep, await, timeout, hangup, echo,\n"
               "       answer-unless-cancelled (see tools/termsim/script.h)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string link;
  std::string scenario;
  bool quiet = false;
  int linger_ms = 500;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--link" && i + 1 < argc) {
      link = argv[++i];
    } else if (arg == "--linger" && i + 1 < argc) {
      linger_ms = std::atoi(argv[++i]);
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "-e" && i + 1 < argc) {
      scenario += argv[++i];
      scenario += '\n';
    } else if (arg == "--script" && i + 1 < argc) {
      if (!tools::AppendScenarioFile(argv[++i], scenario)) {
        std::fprintf(stderr, "termsim: cannot read %s\n", argv[i]);
        return 2;
      }
    } else {
      return Usage();
    }
  }
  if (scenario.empty()) return Usage();

  std::vector<termsim::Step> steps;
  std::string error;
  if (!termsim::ParseScript(scenario, steps, error)) {
    std::fprintf(stderr, "termsim: %s\n", error.c_str());
    return 2;
  }
  termsim::PtyPair line;
  if (!line.Create(&error)) {
    std::fprintf(stderr, "termsim: cannot make a pseudo-terminal: %s\n", error.c_str());
    return 1;
  }
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(line.slave_path().c_str(), link.c_str()) != 0) {
      std::fprintf(stderr, "termsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::printf("termsim: line %s\n", line.slave_path().c_str());
  std::fflush(stdout);

  termsim::TermPeer peer(line.master(), quiet ? nullptr : stdout);
  const bool ok = termsim::RunScript(steps, peer, line, error);
  if (ok && linger_ms > 0 && line.master() >= 0) peer.ReadBurst(linger_ms, linger_ms);
  if (!link.empty()) ::unlink(link.c_str());
  if (!ok) {
    std::fprintf(stderr, "termsim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

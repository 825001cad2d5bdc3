// The real agent for a benchmark: a private install folder, registry file,
// runtime folder and area namespace, the terminal on a pseudo-terminal, and
// the agent started headless, its probe answered.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pty_pair.h"
#include "term_peer.h"

namespace bench {

// STX body ETX LRC.
std::vector<std::uint8_t> Frame(const std::string& body);

struct AgentOptions {
  // The COM port whose device is the terminal's line (the others lead
  // nowhere): 1 puts it first in the probe.
  int com_port = 3;
  // The install folder on a tmpfs (/dev/shm) instead of the real file
  // system, to show what the file system costs.
  bool install_on_tmpfs = false;
  // The CPU for every thread of the agent (-1: not pinned).
  int cpu = -1;
  // A name for the folders, so that two agents of one run differ.
  std::string label = "agent";
  // The NMS server the agent reports to, on 127.0.0.1 (0: none configured).
  int nms_port = 0;
};

class AgentHarness {
 public:
  AgentHarness() = default;
  ~AgentHarness();
  AgentHarness(const AgentHarness&) = delete;
  AgentHarness& operator=(const AgentHarness&) = delete;

  // All of Prepare, Launch, AnswerProbe and WaitForWindow. False with
  // `error` when the folder, the line or the agent cannot be set up.
  bool Start(const char* agent_path, std::string& error, const AgentOptions& options = {});

  // The folders, the registry file, the settings and the line; the
  // environment of this process then names them (for libvarnik-pos and
  // for the agent about to be started).
  bool Prepare(const AgentOptions& options, std::string& error);
  // Starts `program` (with `arguments`) pinned as the options say, its
  // standard error to /dev/null.
  bool Launch(const char* program, const std::vector<std::string>& arguments, std::string& error);
  // Waits for the probe "***" on the line and answers '@'.
  bool AnswerProbe(std::string& error, int timeout_ms = 10000);
  // Waits for the agent's window, looking every `poll_us`.
  bool WaitForWindow(std::string& error, int poll_us = 10000);

  termsim::PtyPair& line() { return line_; }
  // The terminal's side of the line (the pty master).
  termsim::TermPeer& terminal() { return *terminal_; }
  pid_t pid() const { return agent_; }
  const std::string& install_folder() const { return install_; }
  // The window's socket, and the shared areas' names as the system spells
  // them.
  std::string window_socket() const { return runtime_ + "/Varnik"; }
  std::string flag_area_name() const { return "/" + namespace_ + "MemMapInt"; }
  std::string answer_area_name() const { return "/" + namespace_ + "MemMapDouble2"; }
  const std::string& area_namespace() const { return namespace_; }
  // Ends the agent (SIGTERM, then waits).
  void Stop();

  // The agent to measure: the one built with the harness, or
  // $VARNIK_BENCH_AGENT to measure another build's.
  static const char* AgentPath(const char* built);

 private:
  AgentOptions options_;
  std::string folder_;
  std::string install_;
  std::string runtime_;
  std::string namespace_;
  termsim::PtyPair line_;
  termsim::TermPeer* terminal_ = nullptr;
  pid_t agent_ = -1;
};

}  // namespace bench

// The real agent for a benchmark: a private install folder, registry file,
// runtime folder and area namespace, the terminal on a pseudo-terminal named
// COM3, and the agent started headless, its probe answered.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "term_peer.h"

namespace bench {

double NowUs();

// STX body ETX LRC.
std::vector<std::uint8_t> Frame(const std::string& body);

class AgentHarness {
 public:
  AgentHarness() = default;
  ~AgentHarness();
  AgentHarness(const AgentHarness&) = delete;
  AgentHarness& operator=(const AgentHarness&) = delete;

  // False with `error` when the folder, the line or the agent cannot be set up.
  bool Start(const char* agent_path, std::string& error);

  termsim::PtyPair& line() { return line_; }
  // The terminal's side of the line (the pty master).
  termsim::TermPeer& terminal() { return *terminal_; }

 private:
  std::string folder_;
  termsim::PtyPair line_;
  termsim::TermPeer* terminal_ = nullptr;
  pid_t agent_ = -1;
};

}  // namespace bench

// The simulated terminal's scenario: a list of steps, one per line (or
// separated by ';'), run against the line in order.
//
//   send BYTES          write bytes; BYTES is "escaped text" or hex (02 4D 53)
//   frame BYTES         write STX BYTES ETX LRC
//   badframe BYTES      the same with a wrong LRC
//   expect BYTES        the agent must send exactly these bytes next
//   expect-frame        the agent must send an LRC frame with a good LRC
//   answer-probe BYTES  the agent must send the probe "***" next; answer it
//                       with BYTES in one write ("@" and more bytes, or
//                       another first byte)
//   answer-probe none   the agent must send the probe; leave it unanswered
//   expect-silence MS   the agent must send nothing for MS milliseconds
//   drain MS            trace whatever arrives (waiting MS for the first byte)
//   sleep MS            pause
//   await FILE          wait (within the time limit) until FILE exists: the
//                       test's go-ahead, where the terminal must not speak
//                       before the agent is ready for it
//   timeout MS          time limit of the expect steps from here on (default 5000)
//   hangup              close the line, as when the cable is pulled
//   echo N              answer each of the next N request frames with ACK and
//                       a frame of the request's own body (bytes between STX
//                       and ETX), so every answer names its request
//   answer-unless-cancelled MS BYTES
//                       as a terminal still working on a request: unless the
//                       agent's EOT (a cancel) comes within MS, send the frame
//                       STX BYTES ETX LRC then; bytes other than that EOT stay
//                       for the next steps
//   # ...               a comment
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "term_peer.h"

namespace termsim {

struct Step {
  std::string command;
  std::vector<std::uint8_t> bytes;
  std::string text;  // a file's path (await)
  int number = 0;
  int line = 0;
  std::string source;  // the step as written, for messages
};

// Parses a scenario; false with `error` ("line 3: ...") on a bad step.
bool ParseScript(const std::string& text, std::vector<Step>& steps, std::string& error);

class PtyPair;

// Runs the steps; false with `error` at the first expectation not met.
bool RunScript(const std::vector<Step>& steps, TermPeer& peer, PtyPair& line, std::string& error);

}  // namespace termsim

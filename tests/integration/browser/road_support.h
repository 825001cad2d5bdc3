// Small helpers of the browser suites: frames as the terminal sees them,
// and what the simulated terminal received.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace integration {

// The frame with its LRC (the exclusive OR of everything after STX), as
// termsim's hex notation.
inline std::string FrameWithLrcHex(const std::string& frame) {
  unsigned char lrc = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) lrc ^= static_cast<unsigned char>(frame[i]);
  const std::string bytes = frame + static_cast<char>(lrc);
  std::string hex;
  for (const char c : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(c));
    hex += two;
  }
  hex.pop_back();
  return hex;
}

// The lines of termsim's trace of bytes it received ("term <- ...").
inline std::vector<std::string> TerminalReceived(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("term <- ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace integration

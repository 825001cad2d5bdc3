/*
 * Turns scenario text into a list of steps and plays them against the simulated terminal.
 * ParseScript checks every command and its argument first, so a bad step ends the run before a
 * pseudo-terminal exists. RunScript relies on that: it compares command names again but has no
 * branch for an unknown one, so a new command needs a branch in both functions. Bytes go out and
 * come in through the peer, while a hang-up goes straight to the pair.
 */
#include "script.h"

#include <time.h>

#include <cstdlib>
#include <sstream>

#include "byte_text.h"
#include "pty_pair.h"

namespace termsim {
namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Splits a line at ';' outside double quotes.
std::vector<std::string> SplitSteps(const std::string& line) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes a backslash is copied together with the character after it, so an escaped
    // quote does not end the text. For example, send "a\";b"; drain 5 splits only at the second
    // semicolon. The escape itself is decoded later, in ParseBytes.
    if (c == '\\' && quoted && i + 1 < line.size()) {
      current += c;
      current += line[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  return parts;
}

bool ParseBytes(const std::string& arg, std::vector<std::uint8_t>& out, std::string& error) {
  if (!arg.empty() && arg.front() == '"') {
    // A lone quote is both the first and the last character, so only the length test catches it;
    // without that test, size() - 2 below would wrap around.
    if (arg.size() < 2 || arg.back() != '"') {
      error = "unterminated text";
      return false;
    }
    return tools::ParseEscaped(arg.substr(1, arg.size() - 2), out, &error);
  }
  return tools::ParseHex(arg, out, &error);
}

bool ParseNumber(const std::string& arg, int& value) {
  char* end = nullptr;
  const long v = std::strtol(arg.c_str(), &end, 10);
  // The end pointer reaches the terminator only when the whole argument was a number, so "5x" is
  // refused. An empty argument passes that test and needs its own. The upper limit is one hour in
  // milliseconds, which keeps the cast to int within range.
  if (arg.empty() || *end != '\0' || v < 0 || v > 3600000) return false;
  value = static_cast<int>(v);
  return true;
}

void SleepMs(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep stores the
  // remaining time in t, so the loop sleeps only the rest.
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<Step>& steps, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int line_number = 0;
  while (std::getline(lines, line)) {
    ++line_number;
    for (const std::string& part : SplitSteps(line)) {
      const std::string step_text = Trim(part);
      if (step_text.empty() || step_text.front() == '#') continue;
      Step step;
      step.line = line_number;
      step.source = step_text;
      const auto space = step_text.find_first_of(" \t");
      // Without a blank, space is npos and substr takes the whole step as the command.
      step.command = step_text.substr(0, space);
      const std::string arg = space == std::string::npos ? "" : Trim(step_text.substr(space));
      std::string why;
      const std::string& c = step.command;
      bool ok = true;
      if (c == "send" || c == "frame" || c == "badframe" || c == "expect") {
        // An empty expect would be met without reading anything, so it is refused. The frame steps
        // have no such check: an empty body still makes a frame of STX, ETX and LRC.
        ok = ParseBytes(arg, step.bytes, why) && (c != "expect" || !step.bytes.empty());
        if (ok && c == "send" && step.bytes.empty()) why = "nothing to send", ok = false;
        if (!ok && why.empty()) why = "no bytes given";
      } else if (c == "answer-probe") {
        // "none": the probe is taken and left unanswered (bytes stay empty).
        if (arg != "none") {
          ok = ParseBytes(arg, step.bytes, why) && !step.bytes.empty();
          if (!ok && why.empty()) why = "needs the answer's bytes or 'none'";
        }
      } else if (c == "expect-silence" || c == "drain" || c == "sleep" || c == "timeout") {
        ok = ParseNumber(arg, step.number);
        if (!ok) why = "needs a number of milliseconds";
      } else if (c == "expect-frame" || c == "hangup") {
        ok = arg.empty();
        if (!ok) why = "takes no argument";
      } else {
        ok = false;
        why = "unknown step '" + c + "'";
      }
      if (!ok) {
        error = "line " + std::to_string(line_number) + ": " + why + " in '" + step_text + "'";
        return false;
      }
      steps.push_back(std::move(step));
    }
  }
  return true;
}

bool RunScript(const std::vector<Step>& steps, TermPeer& peer, PtyPair& line, std::string& error) {
  // A timeout step changes this for the steps after it; each run starts again from the default.
  int timeout_ms = 5000;
  for (const Step& step : steps) {
    const std::string& c = step.command;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(step.line) + " (" + step.source + "): " + why;
      return false;
    };
    if (c == "send") {
      if (!peer.Send(step.bytes)) return fail("the line is closed");
    } else if (c == "frame" || c == "badframe") {
      if (!peer.SendFrame(step.bytes, c == "badframe")) return fail("the line is closed");
    } else if (c == "expect") {
      std::vector<std::uint8_t> got;
      const bool complete = peer.ReadExactly(step.bytes.size(), got, timeout_ms);
      if (!complete || got != step.bytes) {
        return fail("expected " + tools::FormatTrace(step.bytes) + " but got " +
                    (got.empty() ? std::string("nothing") : tools::FormatTrace(got)));
      }
    } else if (c == "answer-probe") {
      static const std::vector<std::uint8_t> kProbe = {'*', '*', '*'};
      std::vector<std::uint8_t> got;
      const bool complete = peer.ReadExactly(kProbe.size(), got, timeout_ms);
      if (!complete || got != kProbe) {
        return fail("expected the probe " + tools::FormatTrace(kProbe) + " but got " +
                    (got.empty() ? std::string("nothing") : tools::FormatTrace(got)));
      }
      // One write, so the answer reaches the agent as one burst.
      if (!step.bytes.empty() && !peer.Send(step.bytes)) return fail("the line is closed");
    } else if (c == "expect-frame") {
      std::vector<std::uint8_t> frame;
      if (!peer.ReadFrame(frame, timeout_ms)) return fail("no complete frame arrived");
      std::uint8_t lrc = 0;
      // The LRC is the XOR of everything after STX up to and including ETX. For 02 41 03 42, 41 ^
      // 03 gives 42, which matches the last byte. ReadFrame returned true, so there are at least
      // three bytes here.
      for (std::size_t i = 1; i + 1 < frame.size(); ++i) lrc ^= frame[i];
      if (lrc != frame.back()) return fail("the frame's LRC is wrong");
    } else if (c == "expect-silence") {
      // The first byte already fails the step, so the 1 ms quiet time only gathers what came with
      // it for the message.
      const auto got = peer.ReadBurst(step.number, 1);
      if (!got.empty()) return fail("expected silence but got " + tools::FormatTrace(got));
    } else if (c == "drain") {
      peer.ReadBurst(step.number);
    } else if (c == "sleep") {
      SleepMs(step.number);
    } else if (c == "timeout") {
      timeout_ms = step.number;
    } else if (c == "hangup") {
      line.CloseMaster();
    }
  }
  return true;
}

}  // namespace termsim

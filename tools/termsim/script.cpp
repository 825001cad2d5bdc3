#include "script.h"

#include <time.h>
#include <unistd.h>

#include <utility>

#include "byte_text.h"
#include "pty_pair.h"
#include "scenario.h"

namespace termsim {
namespace {

bool ParseBytes(const std::string& arg, std::vector<std::uint8_t>& out, std::string& error) {
  if (!tools::IsQuotedText(arg)) return tools::ParseHex(arg, out, &error);
  if (!tools::HasClosingQuote(arg)) {
    error = "unterminated text";
    return false;
  }
  return tools::ParseQuotedText(arg, out, &error);
}

bool ParseMilliseconds(const std::string& arg, int& value) {
  long parsed = 0;
  if (!tools::ParseDecimal(arg, 0, 3600000, parsed)) return false;
  value = static_cast<int>(parsed);
  return true;
}

void SleepMs(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep stores the
  // remaining time in t, so the loop sleeps only the rest.
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// Checks one step's arguments against its command.
bool ParseStep(const tools::ScenarioStep& written, Step& step, std::string& why) {
  step.line = written.line;
  step.source = written.text;
  step.command = written.command;
  const std::string& c = step.command;
  const std::string& arg = written.args;
  if (c == "send" || c == "frame" || c == "badframe" || c == "expect") {
    bool ok = ParseBytes(arg, step.bytes, why) && (c != "expect" || !step.bytes.empty());
    if (ok && c == "send" && step.bytes.empty()) why = "nothing to send", ok = false;
    if (!ok && why.empty()) why = "no bytes given";
    return ok;
  }
  if (c == "answer-probe") {
    // "none": the probe is taken and left unanswered (bytes stay empty).
    if (arg == "none") return true;
    const bool ok = ParseBytes(arg, step.bytes, why) && !step.bytes.empty();
    if (!ok && why.empty()) why = "needs the answer's bytes or 'none'";
    return ok;
  }
  if (c == "expect-silence" || c == "drain" || c == "sleep" || c == "timeout") {
    if (ParseMilliseconds(arg, step.number)) return true;
    why = "needs a number of milliseconds";
    return false;
  }
  if (c == "echo") {
    long parsed = 0;
    if (tools::ParseDecimal(arg, 1, 100000000, parsed)) {
      step.number = static_cast<int>(parsed);
      return true;
    }
    why = "needs a number of requests";
    return false;
  }
  if (c == "answer-unless-cancelled") {
    const std::size_t space = arg.find(' ');
    if (space != std::string::npos && ParseMilliseconds(arg.substr(0, space), step.number) &&
        ParseBytes(arg.substr(space + 1), step.bytes, why)) {
      return true;
    }
    if (why.empty()) why = "needs milliseconds and the answer's bytes";
    return false;
  }
  if (c == "await") {
    step.text = arg;
    if (!arg.empty()) return true;
    why = "needs a file to wait for";
    return false;
  }
  if (c == "expect-frame" || c == "hangup") {
    if (arg.empty()) return true;
    why = "takes no argument";
    return false;
  }
  why = "unknown step '" + c + "'";
  return false;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<Step>& steps, std::string& error) {
  return tools::ForEachScenarioStep(
      text,
      [&steps](const tools::ScenarioStep& written, std::string& why) {
        Step step;
        if (!ParseStep(written, step, why)) return false;
        steps.push_back(std::move(step));
        return true;
      },
      error);
}

bool RunScript(const std::vector<Step>& steps, TermPeer& peer, PtyPair& line, std::string& error) {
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
      for (std::size_t i = 1; i + 1 < frame.size(); ++i) lrc ^= frame[i];
      if (lrc != frame.back()) return fail("the frame's LRC is wrong");
    } else if (c == "expect-silence") {
      const auto got = peer.ReadBurst(step.number, 1);
      if (!got.empty()) return fail("expected silence but got " + tools::FormatTrace(got));
      peer.Note("silent for " + std::to_string(step.number) + " ms");
    } else if (c == "drain") {
      peer.ReadBurst(step.number);
    } else if (c == "sleep") {
      SleepMs(step.number);
    } else if (c == "await") {
      const long long deadline = NowMs() + timeout_ms;
      while (::access(step.text.c_str(), F_OK) != 0) {
        if (NowMs() >= deadline) return fail("no go-ahead within " + std::to_string(timeout_ms) + " ms");
        SleepMs(10);
      }
      peer.Note("go-ahead " + step.text);
    } else if (c == "timeout") {
      timeout_ms = step.number;
    } else if (c == "hangup") {
      line.CloseMaster();
    } else if (c == "echo") {
      for (int i = 0; i < step.number; ++i) {
        std::vector<std::uint8_t> request;
        if (!peer.ReadFrame(request, timeout_ms)) {
          return fail("request " + std::to_string(i + 1) + " of " + std::to_string(step.number) +
                      " never came");
        }
        static const std::vector<std::uint8_t> kAck = {0x06};
        const std::vector<std::uint8_t> body(request.begin() + 1, request.end() - 2);
        if (!peer.Send(kAck) || !peer.SendFrame(body)) return fail("the line is closed");
      }
    } else if (c == "answer-unless-cancelled") {
      if (peer.TakeByteAhead(0x04, step.number)) {
        peer.Note("cancelled");
      } else if (!peer.SendFrame(step.bytes)) {
        return fail("the line is closed");
      }
    }
  }
  return true;
}

}  // namespace termsim

#include "script.h"

#include <cctype>
#include <random>
#include <utility>

#include "byte_text.h"
#include "scenario.h"

namespace vansim {
namespace {

struct NamedByte {
  const char* name;
  std::uint8_t value;
};
// Matched exactly and in upper case, before the hex digits are tried. No name here consists of hex
// digits alone, so the two forms cannot be confused; a new name should keep to that.
constexpr NamedByte kNamedBytes[] = {
    {"NUL", 0x00}, {"STX", 0x02}, {"ETX", 0x03}, {"EOT", 0x04}, {"ENQ", 0x05}, {"ACK", 0x06},
    {"LF", 0x0A},  {"CR", 0x0D},  {"DLE", 0x10}, {"NAK", 0x15}, {"FS", 0x1C},
};

// One item of a byte string, without its repeat suffix.
bool ParseItem(const std::string& item, Bytes& out, std::string& error, bool& is_pick) {
  is_pick = false;
  if (tools::IsQuotedText(item)) {
    if (!tools::HasClosingQuote(item)) {
      error = "unterminated text " + item;
      return false;
    }
    return tools::ParseQuotedText(item, out, &error);
  }
  for (const auto& named : kNamedBytes) {
    if (item == named.name) {
      out.assign(1, named.value);
      return true;
    }
  }
  if (item == "pick") {
    is_pick = true;
    out.assign(2, '0');
    return true;
  }
  if (item.rfind("rand:", 0) == 0) {
    long count = 0;
    if (!tools::ParseDecimal(item.substr(5), 1, static_cast<long>(kMaxStepBytes), count)) {
      error = "rand: needs a count from 1 to " + std::to_string(kMaxStepBytes);
      return false;
    }
    // Seeded by the count: the same script sends the same bytes every run.
    std::minstd_rand generator(static_cast<unsigned>(count));
    out.resize(static_cast<std::size_t>(count));
    for (auto& b : out) b = static_cast<std::uint8_t>(generator() >> 7);
    return true;
  }
  for (const char c : item) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      error = "not a byte item: " + item;
      return false;
    }
  }
  return tools::ParseHex(item, out, &error);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kPlain: return "N";
    case Mode::kSeed: return "E";
    case Mode::kTls: return "TLS";
  }
  return "?";
}

bool ParseBytes(const std::string& text, Bytes& out, std::string& error, std::size_t* pick_at) {
  out.clear();
  bool picked = false;
  for (const std::string& token : tools::SplitWords(text)) {
    std::string item = token;
    long repeat = 1;
    const auto star = token.rfind('*');
    const auto closing = tools::IsQuotedText(token) ? token.rfind('"') : std::string::npos;
    if (star != std::string::npos && (closing == std::string::npos || star > closing) && star > 0) {
      item = token.substr(0, star);
      if (!tools::ParseDecimal(token.substr(star + 1), 1, static_cast<long>(kMaxStepBytes), repeat)) {
        error = "bad repeat count in " + token;
        return false;
      }
    }
    Bytes one;
    bool is_pick = false;
    if (!ParseItem(item, one, error, is_pick)) return false;
    if (is_pick) {
      if (pick_at == nullptr || picked || repeat != 1) {
        error = "pick is allowed once, in reply-lead only";
        return false;
      }
      picked = true;
      *pick_at = out.size();
    }
    if (out.size() + one.size() * static_cast<std::size_t>(repeat) > kMaxStepBytes) {
      error = "more than " + std::to_string(kMaxStepBytes) + " bytes";
      return false;
    }
    for (long i = 0; i < repeat; ++i) out.insert(out.end(), one.begin(), one.end());
  }
  if (pick_at != nullptr && !picked) {
    error = "reply-lead needs a pick item";
    return false;
  }
  return true;
}

namespace {

// State of the connection being parsed, for the checks that span steps.
struct BlockState {
  bool greeted = false;
  bool closed = false;
};

bool ParseAccept(const std::string& args, Connection& connection, std::string& why) {
  const auto words = tools::SplitWords(args);
  if (words.empty()) {
    why = "accept needs a mode: N, E or TLS";
    return false;
  }
  const std::string& mode = words[0];
  if (mode == "N") {
    connection.mode = Mode::kPlain;
  } else if (mode == "E") {
    connection.mode = Mode::kSeed;
  } else if (mode == "TLS" || mode == "S") {
    connection.mode = Mode::kTls;
  } else {
    why = "unknown mode '" + mode + "' (N, E or TLS)";
    return false;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const auto eq = w.find('=');
    const std::string name = eq == std::string::npos ? w : w.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
    if (connection.mode != Mode::kTls) {
      why = "option " + name + " is for TLS connections only";
      return false;
    }
    if (name == "cert" && !value.empty()) {
      connection.cert = value;
    } else if (name == "key" && !value.empty()) {
      connection.key = value;
    } else if (name == "ca" && !value.empty()) {
      connection.ca = value;
    } else if (name == "handshake" && value == "fail") {
      connection.handshake_fails = true;
    } else {
      why = "unknown accept option '" + w + "'";
      return false;
    }
  }
  return true;
}

bool ParseStep(const std::string& command, const std::string& args, const Connection& connection,
               BlockState& state, Step& step, std::string& why) {
  const bool ciphered = connection.mode != Mode::kPlain;
  auto bytes = [&](bool may_be_empty) {
    if (!ParseBytes(args, step.bytes, why)) return false;
    if (!may_be_empty && step.bytes.empty()) {
      why = "no bytes given";
      return false;
    }
    return true;
  };
  auto needs_key = [&]() {
    if (ciphered && !state.greeted) {
      why = "no greeting before it: the session key is not known yet";
      return false;
    }
    return true;
  };
  auto no_args = [&]() {
    if (!args.empty()) why = command + " takes no argument";
    return args.empty();
  };

  if (command == "greet") {
    step.kind = StepKind::kGreet;
    if (!bytes(false)) return false;
    state.greeted = true;
    return true;
  }
  if (command == "expect" || command == "expect-text" || command == "expect-text-end") {
    step.kind = command == "expect" ? StepKind::kExpect : StepKind::kExpectText;
    if (command == "expect" && !needs_key()) return false;
    step.suffix_only = command == "expect-text-end";
    step.has_bytes = step.suffix_only || !args.empty();
    return !step.has_bytes || bytes(false);
  }
  if (command == "confirm") {
    step.kind = StepKind::kConfirm;
    if (connection.mode != Mode::kSeed) {
      why = "receipt is confirmed in mode E only";
      return false;
    }
    if (args == "auto") {
      step.confirm = ConfirmRule::kAuto;
    } else if (args == "none") {
      step.confirm = ConfirmRule::kNone;
    } else {
      step.confirm = ConfirmRule::kBytes;
      return bytes(false);
    }
    return true;
  }
  if (command == "expect-close") {
    step.kind = StepKind::kExpectClose;
    state.closed = true;
    return no_args();
  }
  if (command == "reply") {
    step.kind = StepKind::kReply;
    return needs_key() && bytes(ciphered);
  }
  if (command == "reply-partial") {
    step.kind = StepKind::kReplyPartial;
    const tools::FirstWord count = tools::SplitFirstWord(args);
    if (!tools::ParseDecimal(count.word, 0, static_cast<long>(kMaxStepBytes), step.number)) {
      why = "reply-partial needs a byte count first";
      return false;
    }
    if (!needs_key()) return false;
    if (!ParseBytes(count.rest, step.bytes, why)) return false;
    if (!ciphered && step.bytes.empty()) {
      why = "no bytes given";
      return false;
    }
    return true;
  }
  if (command == "reply-lead") {
    step.kind = StepKind::kReplyLead;
    if (!ciphered) {
      why = "reply-lead needs a cipher (mode E or TLS)";
      return false;
    }
    // The reply follows the lead byte, so a lead byte alone is refused too.
    const tools::FirstWord lead_word = tools::SplitFirstWord(args);
    Bytes lead;
    if (lead_word.rest.empty() || !ParseBytes(lead_word.word, lead, why) || lead.size() != 1) {
      if (why.empty()) why = "reply-lead needs one lead byte, then the reply";
      return false;
    }
    step.lead = lead[0];
    return needs_key() && ParseBytes(lead_word.rest, step.bytes, why, &step.pick_at);
  }
  if (command == "send") {
    step.kind = StepKind::kSend;
    return bytes(false);
  }
  if (command == "drip") {
    step.kind = StepKind::kDrip;
    const tools::FirstWord gap = tools::SplitFirstWord(args);
    if (!tools::ParseDecimal(gap.word, 0, 60000, step.number)) {
      why = "drip needs the milliseconds between bytes first";
      return false;
    }
    if (!ParseBytes(gap.rest, step.bytes, why)) return false;
    if (step.bytes.empty()) {
      why = "no bytes given";
      return false;
    }
    return true;
  }
  if (command == "sleep" || command == "stall" || command == "timeout") {
    step.kind = command == "timeout" ? StepKind::kTimeout : StepKind::kSleep;
    const bool seconds = command == "stall";
    if (!tools::ParseDecimal(args, command == "timeout" ? 1 : 0, seconds ? 3600 : 3600000, step.number)) {
      why = command + (seconds ? " needs a number of seconds" : " needs a number of milliseconds");
      return false;
    }
    if (seconds) step.number *= 1000;
    return true;
  }
  if (command == "close" || command == "abort") {
    step.kind = command == "close" ? StepKind::kClose : StepKind::kAbort;
    state.closed = true;
    return no_args();
  }
  why = "unknown step '" + command + "'";
  return false;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<Connection>& connections, std::string& error) {
  BlockState state;
  auto take = [&](const tools::ScenarioStep& written, std::string& why) {
    const std::string command = Lower(written.command);
    if (command == "accept") {
      Connection connection;
      connection.line = written.line;
      if (!ParseAccept(written.args, connection, why)) return false;
      connections.push_back(std::move(connection));
      state = BlockState{};
      return true;
    }
    if (connections.empty()) {
      why = "a step before the first accept";
      return false;
    }
    if (connections.back().handshake_fails) {
      why = "no steps can follow a handshake that fails";
      return false;
    }
    if (state.closed) {
      why = "the connection is closed by then";
      return false;
    }
    Step step;
    step.line = written.line;
    step.source = written.text;
    if (!ParseStep(command, written.args, connections.back(), state, step, why)) return false;
    connections.back().steps.push_back(std::move(step));
    return true;
  };
  if (!tools::ForEachScenarioStep(text, take, error)) return false;
  if (connections.empty()) {
    error = "the scenario has no accept";
    return false;
  }
  return true;
}

}  // namespace vansim

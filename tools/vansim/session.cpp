#include "session.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "byte_text.h"

namespace vansim {
namespace {

constexpr std::uint8_t kAck = 0x06;

// 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep writes the
// remaining time back into t and the loop continues with it. The argument must not be negative:
// that would be refused on every turn and the loop would not end.
void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

std::string Describe(const Bytes& bytes) {
  return std::to_string(bytes.size()) + " bytes: " + tools::FormatTrace(bytes);
}

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Message codes after which the agent awaits no receipt confirmation.
bool IsUnconfirmedCode(const Bytes& plain) {
  // The code is in the second and third byte, so 02 4E 49 is NI. A message too short to hold one
  // counts as confirmed and gets its ACK under the auto rule.
  if (plain.size() < 3) return false;
  const char a = static_cast<char>(plain[1]);
  const char b = static_cast<char>(plain[2]);
  return (a == 'N' && b == 'I') || (a == 'S' && b == 'C') || (a == 'C' && b == 'U');
}

}  // namespace

Session::Session(const Connection& connection, Link& link, VanCipher& cipher, RunState& state,
                 std::FILE* trace, int number)
    : m_Connection(connection),
      m_Link(link),
      m_Cipher(cipher),
      m_State(state),
      m_Trace(trace),
      m_Number(number) {}

void Session::Trace(const std::string& text) {
  std::fprintf(m_Trace, "#%d %s\n", m_Number, text.c_str());
  std::fflush(m_Trace);
}

bool Session::Run(std::string& error) {
  for (const Step& step : m_Connection.steps) {
    std::string why;
    if (!RunStep(step, why)) {
      error = "line " + std::to_string(step.line) + " '" + step.source + "': " + why;
      Trace("FAILED " + error);
      m_Link.Abort();
      return false;
    }
  }
  std::string why;
  if (!Finish(why)) {
    error = "after the last step: " + why;
    Trace("FAILED " + error);
    m_Link.Abort();
    return false;
  }
  return true;
}

bool Session::RunStep(const Step& step, std::string& why) {
  switch (step.kind) {
    case StepKind::kGreet: {
      if (!m_Link.Send(step.bytes.data(), step.bytes.size(), why)) return false;
      if (m_Connection.mode == Mode::kPlain) {
        Trace("greet -> " + Describe(step.bytes));
      } else {
        // The greeting carries the key: only its first byte is shown.
        const int taken = m_Cipher.SetKeyFromGreeting(step.bytes);
        Trace("greet -> " + std::to_string(step.bytes.size()) + " bytes, first " +
              tools::FormatTrace(step.bytes.data(), 1) + ", key set (" + std::to_string(taken) + " bytes" +
              (taken < 16 ? ", the rest zero)" : ")"));
      }
      return true;
    }
    case StepKind::kExpect: return Expect(step, why);
    case StepKind::kConfirm:
      m_Confirm = step.confirm;
      m_ConfirmBytes = step.bytes;
      Trace("confirm " + std::string(step.confirm == ConfirmRule::kAuto   ? "auto"
                                     : step.confirm == ConfirmRule::kNone ? "none"
                                                                          : tools::FormatTrace(step.bytes)));
      return true;
    case StepKind::kExpectText: return ExpectText(step, why);
    case StepKind::kExpectClose: return ExpectClose(why);
    case StepKind::kReply:
    case StepKind::kReplyPartial: return Reply(step, why);
    case StepKind::kReplyLead: return ReplyLead(step, why);
    case StepKind::kSend: return SendTraced("send", step.bytes, step.bytes.size(), why);
    case StepKind::kDrip: {
      Trace("drip " + std::to_string(step.bytes.size()) + " bytes, one every " + std::to_string(step.number) +
            " ms: " + tools::FormatTrace(step.bytes));
      std::size_t sent = 0;
      if (!m_Link.SendDripped(step.bytes.data(), step.bytes.size(), static_cast<int>(step.number), sent,
                              why)) {
        why += " after " + std::to_string(sent) + " bytes on the wire";
        return false;
      }
      Trace("dripped " + std::to_string(sent) + " bytes on the wire");
      return true;
    }
    case StepKind::kSleep:
      Trace("sleep " + std::to_string(step.number) + " ms");
      SleepMs(step.number);
      return true;
    case StepKind::kTimeout:
      m_State.read_timeout_ms = static_cast<int>(step.number);
      Trace("timeout " + std::to_string(step.number) + " ms");
      return true;
    case StepKind::kClose:
      m_Link.Close();
      Trace("close");
      return true;
    case StepKind::kAbort:
      m_Link.Abort();
      Trace("abort (reset)");
      return true;
  }
  why = "unknown step";
  return false;
}

bool Session::Expect(const Step& step, std::string& why) {
  Bytes plain;
  if (m_Connection.mode == Mode::kPlain) {
    if (!ReadBurst(plain, why)) return false;
    Trace("message <- " + Describe(plain));
  } else {
    Bytes cipher;
    std::string prefix;
    if (m_Connection.mode == Mode::kSeed) {
      Bytes digits;
      if (!ReadExactly(4, digits, why)) return false;
      if (!std::all_of(digits.begin(), digits.end(), IsDigit)) {
        why = "the length prefix is not four digits: " + tools::FormatTrace(digits);
        return false;
      }
      prefix = std::string(digits.begin(), digits.end());
      const std::size_t length = std::stoul(prefix);
      if (length == 0 || !ReadExactly(length, cipher, why)) {
        if (why.empty()) why = "the length prefix is 0000";
        return false;
      }
      prefix += " + ";
    } else if (!ReadBurst(cipher, why)) {
      return false;
    }
    Trace("message <- " + prefix + Describe(cipher));
    if (!m_Cipher.Decrypt(cipher, plain)) {
      why = "the message does not decrypt (" + std::to_string(cipher.size()) + " bytes)";
      return false;
    }
    Trace("message plain " + Describe(plain));
  }
  if (step.has_bytes && plain != step.bytes) {
    why = "expected " + Describe(step.bytes);
    return false;
  }
  return m_Connection.mode != Mode::kSeed || Confirm(plain, why);
}

bool Session::Confirm(const Bytes& plain, std::string& why) {
  Bytes answer;
  if (m_Confirm == ConfirmRule::kBytes) {
    answer = m_ConfirmBytes;
  } else if (m_Confirm == ConfirmRule::kAuto && !IsUnconfirmedCode(plain)) {
    answer.assign(1, kAck);
  }
  if (answer.empty()) {
    Trace(m_Confirm == ConfirmRule::kNone ? "confirm: none" : "confirm: none for this code");
    return true;
  }
  if (!SendTraced("confirm", answer, answer.size(), why)) return false;
  SleepMs(kConfirmGapMs);
  return true;
}

bool Session::ExpectText(const Step& step, std::string& why) {
  Bytes text;
  if (!ReadBurst(text, why)) return false;
  Trace("text <- " + Describe(text));
  // The length test must come first: with a text shorter than the wanted ending, the iterator
  // would point before its start.
  const bool ends_so =
      text.size() >= step.bytes.size() &&
      std::equal(step.bytes.begin(), step.bytes.end(), text.end() - static_cast<long>(step.bytes.size()));
  if (step.has_bytes && (step.suffix_only ? !ends_so : text != step.bytes)) {
    why = std::string(step.suffix_only ? "expected a text ending with " : "expected ") + Describe(step.bytes);
    return false;
  }
  return true;
}

bool Session::ExpectClose(std::string& why) {
  std::array<std::uint8_t, 4096> chunk{};
  const long n = m_Link.Read(chunk.data(), chunk.size(), m_State.read_timeout_ms, why);
  if (n == kReadClosed || n == kReadFailed) {
    // A close with our bytes still unread reaches us as a reset.
    Trace(n == kReadClosed ? "closed by the agent" : "closed by the agent (" + why + ")");
    why.clear();
    m_Link.Close();
    return true;
  }
  if (n > 0) {
    why = "expected a close, got " + Describe(Bytes(chunk.begin(), chunk.begin() + n));
  } else if (n == kReadTimedOut) {
    why = "the agent did not close within " + std::to_string(m_State.read_timeout_ms) + " ms";
  }
  return false;
}

bool Session::Encrypt(const Bytes& plain, Bytes& cipher, std::string& why) {
  if (!m_Cipher.Encrypt(plain, cipher)) {
    why = "EVP SEED-CBC encryption failed";
    return false;
  }
  return true;
}

bool Session::Reply(const Step& step, std::string& why) {
  Bytes wire = step.bytes;
  if (m_Connection.mode != Mode::kPlain && !Encrypt(step.bytes, wire, why)) return false;
  const bool partial = step.kind == StepKind::kReplyPartial;
  const std::size_t count =
      partial ? std::min(wire.size(), static_cast<std::size_t>(step.number)) : wire.size();
  if (!SendTraced(partial ? "reply-partial" : "reply", wire, count, why)) return false;
  if (m_Connection.mode != Mode::kPlain)
    Trace(std::string(partial ? "reply-partial" : "reply") + " plain " + Describe(step.bytes));
  return true;
}

// Tries up to 62 * 62 = 3844 pairs, encrypting the whole reply for each. If first bytes are spread
// evenly, one in 256 fits, about 15 in all. In CBC the first block depends on the first 16
// plaintext bytes only, so a pick placed later has no influence on the byte sought.
bool Session::ReplyLead(const Step& step, std::string& why) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  Bytes plain = step.bytes;
  Bytes cipher;
  // The string_view leaves out the terminating zero, which a loop over the array itself would try
  // as a character.
  for (const char first : std::string_view(kAlphabet)) {
    for (const char second : std::string_view(kAlphabet)) {
      // Both offsets exist, since the parser put two placeholder bytes at pick_at.
      plain[step.pick_at] = static_cast<std::uint8_t>(first);
      plain[step.pick_at + 1] = static_cast<std::uint8_t>(second);
      if (!Encrypt(plain, cipher, why)) return false;
      if (cipher[0] == step.lead) {
        if (!SendTraced("reply", cipher, cipher.size(), why)) return false;
        Trace("reply plain " + Describe(plain));
        return true;
      }
    }
  }
  why = "no choice of the pick gives a ciphertext starting with " + tools::FormatTrace(&step.lead, 1);
  return false;
}

bool Session::SendTraced(const char* label, const Bytes& bytes, std::size_t count, std::string& why) {
  if (!m_Link.Send(bytes.data(), count, why)) return false;
  std::string line = std::string(label) + " -> ";
  if (count < bytes.size()) line += std::to_string(count) + " of ";
  Trace(line + std::to_string(bytes.size()) + " bytes: " + tools::FormatTrace(bytes.data(), count));
  return true;
}

bool Session::ReadBurst(Bytes& out, std::string& why) {
  out.clear();
  std::array<std::uint8_t, 16384> chunk{};
  long n = m_Link.Read(chunk.data(), chunk.size(), m_State.read_timeout_ms, why);
  while (n > 0) {
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    if (out.size() > kMaxStepBytes) {
      why = "more than " + std::to_string(kMaxStepBytes) + " bytes arrived as one message";
      return false;
    }
    n = m_Link.Read(chunk.data(), chunk.size(), kSettleMs, why);
  }
  if (!out.empty() && n != kReadFailed) return true;
  if (n == kReadClosed) why = "the agent closed the connection";
  if (n == kReadTimedOut) why = "nothing arrived within " + std::to_string(m_State.read_timeout_ms) + " ms";
  if (!out.empty()) why += " (after " + Describe(out) + ")";
  return false;
}

bool Session::ReadExactly(std::size_t count, Bytes& out, std::string& why) {
  out.clear();
  std::array<std::uint8_t, 16384> chunk{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_State.read_timeout_ms);
  while (out.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    const long n = m_Link.Read(chunk.data(), std::min(chunk.size(), count - out.size()),
                               left > 0 ? static_cast<int>(left) : 0, why);
    if (n <= 0) {
      if (n == kReadClosed) why = "the agent closed the connection";
      if (n == kReadTimedOut)
        why = "nothing arrived within " + std::to_string(m_State.read_timeout_ms) + " ms";
      why += " after " + std::to_string(out.size()) + " of " + std::to_string(count) + " bytes";
      if (!out.empty()) why += ": " + tools::FormatTrace(out);
      return false;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return true;
}

bool Session::Finish(std::string& why) {
  if (!m_Link.open()) return true;
  m_Link.ShutdownWrite();
  std::array<std::uint8_t, 4096> chunk{};
  const long n = m_Link.Read(chunk.data(), chunk.size(), kFinishMs, why);
  if (n > 0) {
    why = "the agent sent " + Describe(Bytes(chunk.begin(), chunk.begin() + n)) + " that no step expects";
    return false;
  }
  Trace(n == kReadClosed ? "end, closed by the agent" : "end, closed");
  m_Link.Close();
  return true;
}

}  // namespace vansim

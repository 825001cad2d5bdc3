// Plays one scripted connection against the agent and traces every step.
#pragma once

#include <cstdio>
#include <string>

#include "link.h"
#include "script.h"
#include "van_cipher.h"

namespace vansim {

// Settings that carry from one connection to the next.
struct RunState {
  int read_timeout_ms = 30000;
};

// Pause after a receipt confirmation, so that the agent's single read for it
// does not take the reply along.
inline constexpr int kConfirmGapMs = 200;
// Quiet time that ends a message read in the plain and TLS modes, which carry
// no length.
inline constexpr int kSettleMs = 50;
// How long the agent may take to close after the last step.
inline constexpr int kFinishMs = 1000;

class Session {
 public:
  // `number` names the connection in the trace ("#2 ...").
  Session(const Connection& connection, Link& link, VanCipher& cipher, RunState& state, std::FILE* trace,
          int number);

  // Runs the steps, then closes the connection. False, with `error`, at the
  // first step that fails.
  bool Run(std::string& error);

 private:
  bool RunStep(const Step& step, std::string& why);
  bool Expect(const Step& step, std::string& why);
  bool ExpectText(const Step& step, std::string& why);
  bool ExpectClose(std::string& why);
  bool Reply(const Step& step, std::string& why);
  bool ReplyLead(const Step& step, std::string& why);
  bool Confirm(const Bytes& plain, std::string& why);
  bool Finish(std::string& why);

  bool SendTraced(const char* label, const Bytes& bytes, std::size_t count, std::string& why);
  // One message without a length: what arrives until kSettleMs pass quietly.
  bool ReadBurst(Bytes& out, std::string& why);
  bool ReadExactly(std::size_t count, Bytes& out, std::string& why);
  bool Encrypt(const Bytes& plain, Bytes& cipher, std::string& why);
  void Trace(const std::string& text);

  const Connection& m_Connection;
  Link& m_Link;
  VanCipher& m_Cipher;
  RunState& m_State;
  std::FILE* m_Trace;
  int m_Number;
  ConfirmRule m_Confirm = ConfirmRule::kAuto;
  Bytes m_ConfirmBytes;
};

}  // namespace vansim

// The tests' way to put a terminal session into a state without driving an
// engine there: a friend of the session's parts, defined only here, so the
// agent itself never gets a second writer of a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/terminal_session.h"

namespace varnik {

class SessionTestSetter {
 public:
  // The machine's part.
  static void SetTermState(TerminalSession& s, std::int32_t v) { s.m_Machine.m_TermState = v; }
  static void SetVanMode(TerminalSession& s, std::uint8_t v) { s.m_Machine.m_VanMode = v; }
  static void SetVanConnected(TerminalSession& s, std::int32_t v) { s.m_Machine.m_VanConnected = v; }
  static void SetSessionStarted(TerminalSession& s, std::int32_t v) { s.m_Machine.m_SessionStarted = v; }
  static void SetNakCount(TerminalSession& s, std::int32_t v) { s.m_Machine.m_NakCount = v; }
  static void SetMsgByte(TerminalSession& s, std::size_t at, std::uint8_t v) {
    s.m_Machine.m_MsgBuf.at(at) = v;
  }
  // The message buffer holds `n` bytes as the machine collected them: a
  // destination, a message to relay. More than it holds is a test's mistake.
  static void HoldMessage(TerminalSession& s, const void* bytes, std::size_t n) {
    if (n > s.m_Machine.m_MsgBuf.size()) std::abort();
    if (n > 0) std::memcpy(s.m_Machine.m_MsgBuf.data(), bytes, n);
    s.m_Machine.m_MsgLen = static_cast<std::int32_t>(n);
  }

  // The reply reader's part.
  static void SetPosActive(TerminalSession& s, std::int32_t v) { s.m_Pos.m_PosActive = v; }
  static void SetPosKind(TerminalSession& s, std::int32_t v) { s.m_Pos.m_PosKind = v; }
  static void SetPosStage(TerminalSession& s, std::int32_t v) { s.m_Pos.m_PosStage = v; }
};

}  // namespace varnik

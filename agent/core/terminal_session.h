// The state of the terminal transaction and of the pending POS request,
// shared by the request intake, the transaction machine, the POS reply
// reader and the VAN relay. All of it lives on the agent's main thread.
// Each part has one writer, and the compiler keeps it so: the fields are
// private to their part, and only the part's owner is its friend.
// - machine(): the transaction machine's (TerminalMachine);
// - pos(): the POS reply reader's (PosReplyReader).
// The others read them through the const accessors. ResetSession ends both
// at once; MarkVanConnected is the VAN relay's one word in the machine's
// part.
#pragma once

#include "core/machine_state.h"
#include "core/pos_request_state.h"
#include "core/van_relay_key.h"

namespace varnik {

class TerminalSession {
 public:
  static constexpr int kMsgBufBytes = MachineState::kMsgBufBytes;

  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Ends the transaction and the POS request: clears the machine's and the
  // reader's fields and zeroes the message buffer and the result frame.
  // Leaves m_VanMode, m_MsgLen, the declared lengths, m_WaitStart and the
  // reader's pause alone; never touches the VAN connection, the port or the
  // queue.
  void ResetSession();

  // The VAN connection is up: said by the relay when it connected, before
  // the greeting (a refused greeting leaves it said until the next
  // transaction or reset). The machine says it itself when a relayed
  // message leaves the connection up.
  void MarkVanConnected(VanRelayKey /*relay*/) { m_Machine.m_VanConnected = 1; }

  const MachineState& machine() const { return m_Machine; }
  const PosRequestState& pos() const { return m_Pos; }

 private:
  friend class TerminalMachine;    // takes m_Machine
  friend class PosReplyReader;     // takes m_Pos
  friend class SessionTestSetter;  // the tests' setter (tests/agent/support)

  MachineState m_Machine;
  PosRequestState m_Pos;
};

}  // namespace varnik

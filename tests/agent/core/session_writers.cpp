// Compiled by the SessionWriters tests, one case at a time (-D<case>): the
// owners' writes compile, and each other write is refused by the compiler.
// The owners are stand-ins with the owners' names, as friendship goes by the
// name; only the syntax is checked, nothing is linked.
#include "core/terminal_session.h"
#include "core/van_relay_port.h"

namespace varnik {

class TerminalMachine {
 public:
  static void Write(TerminalSession& s) {
    MachineState& m = s.m_Machine;
    m.m_TermState = TS_MODE;
    m.m_VanConnected = 1;
    (void)m.StoreByte(0x02);
#ifdef MACHINE_WRITES_POS_REQUEST
    s.m_Pos.m_PosActive = 0;
#endif
  }
};

class PosReplyReader {
 public:
  static void Write(TerminalSession& s) {
    PosRequestState& p = s.m_Pos;
    p.m_PosStage = POS_COLLECT;
    (void)p.StoreByte(0x02);
#ifdef READER_WRITES_MESSAGE_BUFFER
    s.m_Machine.m_MsgLen = 0;
#endif
  }
};

class SomeRelay : public IVanRelay {
 public:
  static void Connected(TerminalSession& s) {
    s.MarkVanConnected(RelayKey());
#ifdef RELAY_WRITES_MACHINE
    const_cast<MachineState&>(s.machine()).m_VanConnected = 0;
#endif
  }
};

// Any other engine: reads, and the reset.
int Other(TerminalSession& s) {
  s.ResetSession();
  const int read = s.machine().term_state() + s.machine().msg_len() + s.pos().pos_active();
#ifdef OTHER_WRITES_MACHINE
  const_cast<MachineState&>(s.machine()).m_TermState = TS_IDLE;
#endif
#ifdef OTHER_TAKES_PART
  MachineState& m = s.m_Machine;
  (void)m;
#endif
#ifdef OTHER_MARKS_CONNECTED
  s.MarkVanConnected(VanRelayKey());
#endif
#ifdef OTHER_REPLACES_PART
  const MachineState fresh;
  const_cast<MachineState&>(s.machine()) = fresh;
#endif
#ifdef OTHER_RESETS_PART
  const_cast<PosRequestState&>(s.pos()).Reset();
#endif
  return read;
}

}  // namespace varnik

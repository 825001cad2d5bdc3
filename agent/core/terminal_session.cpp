#include "core/terminal_session.h"

namespace varnik {

void TerminalSession::ResetSession() {
  m_Machine.Reset();
  m_Pos.Reset();
}

}  // namespace varnik

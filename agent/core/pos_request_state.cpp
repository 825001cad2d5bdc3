#include "core/pos_request_state.h"

namespace varnik {

void PosRequestState::Reset() {
  m_PosActive = 0;
  m_PosStage = POS_WAIT_ACK;
  m_PosKind = kPosPrint;
  m_Frame.fill(0);
  m_FrameLen = 0;
  m_FrameBeforeAck = 0;
  m_RepeatHeld = 0;
}

bool PosRequestState::StoreByte(std::uint8_t c) {
  if (m_FrameLen < 0 || m_FrameLen >= kFrameBytes) return false;
  m_Frame[static_cast<std::size_t>(m_FrameLen)] = c;
  ++m_FrameLen;
  return true;
}

}  // namespace varnik

#include "core/machine_state.h"

namespace varnik {

void MachineState::Reset() {
  m_TermState = TS_IDLE;
  m_VanConnected = 0;
  m_SessionStarted = 0;
  m_PTransfer = 0;
  m_InDBlock = 0;
  m_WaitArmed = 0;
  m_NakCount = 0;
  m_PUnstored = 0;
  m_MsgBuf.fill(0);
}

bool MachineState::StoreByte(std::uint8_t c) {
  if (m_MsgLen < 0 || m_MsgLen >= kMsgBufBytes) return false;
  m_MsgBuf[static_cast<std::size_t>(m_MsgLen)] = c;
  ++m_MsgLen;
  return true;
}

bool MachineState::SecondsElapsed(platform::IClock& clock, std::uint32_t seconds) const {
  const std::uint32_t elapsed = clock.TickCount() - m_WaitStart;
  return elapsed >= seconds * 1000u;
}

int MachineState::NumberAt(int offset) const {
  if (offset < 0 || offset + 4 > kMsgBufBytes) return 0;
  int i = offset;
  const int end = offset + 4;
  while (i < end && m_MsgBuf[static_cast<std::size_t>(i)] == ' ') ++i;
  int value = 0;
  for (; i < end; ++i) {
    const std::uint8_t c = m_MsgBuf[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace varnik

#include "engines/terminal_machine.h"

#include <algorithm>
#include <cstring>

#include "core/frame.h"
#include "core/protocol.h"
#include "rurivo/shared.h"

namespace varnik {

TerminalMachine::TerminalMachine(TerminalSession& session, IReceivedBytes& queue, ITerminalWriter& terminal,
                                 IPosHandoff& handoff, IVanRelay& relay, PosReplyReader& reader,
                                 platform::IClock& clock, platform::IMessagePoster* self)
    : m_S(session),
      m_M(session.m_Machine),
      m_Queue(queue),
      m_Terminal(terminal),
      m_Handoff(handoff),
      m_Relay(relay),
      m_Reader(reader),
      m_Clock(clock),
      m_Self(self) {}

void TerminalMachine::OnTerminalData() {
  if (const std::uint32_t left = m_Reader.PauseRemaining(); left > 0) {
    if (m_Resume != nullptr) m_Resume->ResumeAfter(left);
    return;
  }
  const ReceivedRun run = m_Queue.Peek(m_Run);
  const int used = Consume(std::span<const std::uint8_t>(m_Run.data(), static_cast<std::size_t>(run.count)));
  m_Queue.Consume(used, run.clearing);
  // Only a full batch leaves bytes behind without ending on purpose: ask for
  // another turn instead of waiting for the terminal's next burst.
  if (used == kMaxBatchTake && m_Self != nullptr && m_Queue.Count() > 0) {
    m_Self->Post({rurivo::kWmTerminalData, 0, 0});
  }
}

int TerminalMachine::Consume(std::span<const std::uint8_t> bytes) {
  // The batch is zero past what the last call took: clearing that is enough.
  std::fill_n(m_Batch.begin(), m_Taken, 0);
  const int n =
      bytes.size() < static_cast<std::size_t>(kMaxBatchTake) ? static_cast<int>(bytes.size()) : kMaxBatchTake;
  for (m_Taken = 0; m_Taken < n;) {
    const std::uint8_t c = bytes[static_cast<std::size_t>(m_Taken)];
    m_Batch[static_cast<std::size_t>(m_Taken)] = c;
    ++m_Taken;
    if (TakeByte(c)) break;
  }
  return m_Taken;
}

bool TerminalMachine::TakeByte(std::uint8_t c) {
  if (m_S.pos().pos_active() == 1) {
    if (!m_Reader.ReadPosReply(c)) return false;
    // A restarted frame pauses the reader; the timer brings it back.
    if (const std::uint32_t left = m_Reader.PauseRemaining(); left > 0 && m_Resume != nullptr) {
      m_Resume->ResumeAfter(left);
    }
    return true;
  }
  // A terminal that missed the ACK of its answer sends the answer again.
  // While its bytes match the last answer they are held back, so the flag
  // keeps its "1" and "AppStatus" its "1": a terminal message is under way
  // only once a byte differs from that answer (then the held bytes go to
  // the machine first, and its STX says "0" as for any message).
  // Only an STX can begin a copy: other bytes go straight on unless a copy
  // is being held back.
  if (c != kStx && m_S.pos().repeat_held() == 0) return ChecksBeforeDispatch(c) || Dispatch(c);
  int released = 0;
  switch (m_Reader.MatchRepeat(c, m_M.m_VanConnected == 0 && m_M.m_PTransfer == 0, released)) {
    case RepeatMatch::kHeld:
    case RepeatMatch::kCopy: return false;
    case RepeatMatch::kDiffers: {
      // The held bytes are an STX and what followed it, at most up to the
      // ETX, with no VAN connection: none of them can relay or end the
      // batch, so only the byte that differed decides that.
      const PosRequestState::Frame& held = m_S.pos().last_answer();
      for (int i = 0; i < released; ++i) {
        const std::uint8_t b = held[static_cast<std::size_t>(i)];
        if (!ChecksBeforeDispatch(b)) Dispatch(b);
      }
      break;
    }
    case RepeatMatch::kNone: break;
  }
  return ChecksBeforeDispatch(c) || Dispatch(c);
}

void TerminalMachine::Enter(std::int32_t state) {
  m_M.m_TermState = state;
  switch (state) {
    case TS_MODE:
      m_M.m_VanMode = 0;
      m_M.m_VanConnected = 0;
      m_M.m_SessionStarted = 1;
      break;
    case TS_SC_LENGTH:
      m_M.m_WaitStart = m_Clock.TickCount();
      m_M.m_WaitArmed = 1;
      break;
    default: break;
  }
}

// A transaction given up by the terminal (CR, DLE, the 4-second limit) also
// releases a VAN connection it left open, rather than leaving it for the next
// connection set-up to replace.
bool TerminalMachine::Abandon() {
  m_Relay.CloseVanConnection();
  return false;
}

bool TerminalMachine::ChecksBeforeDispatch(std::uint8_t c) {
  const std::int32_t state = m_M.m_TermState;
  if ((state == TS_SC_LENGTH || state == TS_SC_BODY) && m_M.m_WaitArmed == 1 &&
      m_M.SecondsElapsed(m_Clock, kScContinuationSeconds)) {
    Abandon();
    return true;  // the byte is dropped
  }
  const bool connected = m_M.m_VanConnected == 1;
  // A "P" transfer is counted by its declared length: CR and DLE in it are
  // data, not the start or end of a transaction.
  if (m_M.m_PTransfer == 1 && m_M.m_TermState == TS_MESSAGE) return false;
  switch (c) {
    case kStx:
      if (!connected) Enter(m_M.m_PTransfer == 1 ? TS_MESSAGE : TS_WAIT_STX);
      break;
    case kCr:
      if (!connected || m_M.m_TermState == TS_MESSAGE) Abandon();
      break;
    case kDle:
      // While connected, a DLE after ETX or inside a counted or continued
      // message is data.
      if (!connected || m_M.m_TermState < TS_AFTER_ETX || m_M.m_TermState > TS_SC_BODY) Abandon();
      break;
    default: break;
  }
  return false;
}

bool TerminalMachine::Dispatch(std::uint8_t c) {
  switch (m_M.m_TermState) {
    case TS_IDLE: return OnIdle(c);
    case TS_MODE: return OnMode(c);
    case TS_DESTINATION: return OnDestination(c);
    case TS_WAIT_STX: return OnWaitStx(c);
    case TS_MESSAGE: return OnMessage(c);
    case TS_AFTER_ETX: return OnAfterEtx(c);
    case TS_LAST_BYTE: return OnLastByte(c);
    case TS_COUNTED: return OnCounted(c);
    case TS_SC_LENGTH: return OnScLength(c);
    case TS_SC_BODY: return OnScBody(c);
    case TS_WAIT_ACK: return OnWaitAck(c);
    default:
      m_S.ResetSession();  // never left in a state nobody handles
      return false;
  }
}

bool TerminalMachine::Store(std::uint8_t c) {
  if (m_M.StoreByte(c)) return false;
  m_Relay.CloseVanConnection();
  return true;
}

bool TerminalMachine::HeldAt(int offset, const char* text, int length) const {
  if (offset < 0 || offset + length > m_M.m_MsgLen) return false;
  return std::memcmp(m_M.m_MsgBuf.data() + offset, text, static_cast<std::size_t>(length)) == 0;
}

bool TerminalMachine::HeldCodeIs(const char (&code)[3]) const { return HeldAt(1, code, 2); }

bool TerminalMachine::OnIdle(std::uint8_t c) {
  if (c != kCr) return false;
  m_Relay.SendDestinationPrompt();
  Enter(TS_MODE);
  return false;
}

bool TerminalMachine::OnMode(std::uint8_t c) {
  if (m_M.m_VanConnected == 1) return false;
  if (c == kModeTransfer) {
    m_M.m_MsgBuf.fill(0);
    m_Terminal.Write(&kEnq, 1);
    m_M.m_MsgBuf.fill(0);
    Enter(TS_WAIT_STX);
    return false;
  }
  m_M.m_VanMode = c;
  m_M.m_MsgLen = 0;
  if (TakesDestination(c)) {
    Enter(TS_DESTINATION);
    return false;
  }
  // Any other byte is the mode of a connection to the configured server.
  if (m_Relay.OpenVanSession() < 0) {
    Enter(TS_IDLE);
    return true;
  }
  Enter(TS_WAIT_STX);
  return false;
}

bool TerminalMachine::OnDestination(std::uint8_t c) {
  if (c != kLf) {
    return Store(c);
  }
  if (m_Relay.OpenVanSession() < 0) {
    Enter(TS_IDLE);
    return true;
  }
  Enter(TS_WAIT_STX);
  m_M.m_MsgBuf.fill(0);
  return false;
}

bool TerminalMachine::OnWaitStx(std::uint8_t c) {
  if (c != kStx) return false;
  m_M.m_MsgBuf[0] = kStx;
  m_M.m_MsgLen = 1;
  m_Handoff.SetFlag(rurivo::kFlagRequestWritten);
  m_Handoff.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusWritten);
  Enter(TS_MESSAGE);
  return false;
}

bool TerminalMachine::OnPTransfer(std::uint8_t c, int held) {
  if (held == 1 && c == kModeTransfer) m_M.m_PTransfer = 1;
  // Bytes past the message buffer are counted, not stored: a transfer longer
  // than the buffer still ends where its length says, never in its data.
  if (!m_M.StoreByte(c)) ++m_M.m_PUnstored;
  if (m_M.m_MsgLen == kTransferHeaderBytes) m_M.m_TailLen = m_M.NumberAt(2);
  const int taken = m_M.m_MsgLen + m_M.m_PUnstored;
  if (m_M.m_MsgLen >= kTransferHeaderBytes && taken == m_M.m_TailLen + kTransferHeaderBytes) {
    const std::uint8_t three_eot[3] = {kEot, kEot, kEot};
    m_Terminal.Write(three_eot, 3);
    m_S.ResetSession();
  }
  return false;
}

bool TerminalMachine::OnMessage(std::uint8_t c) {
  const int h = m_M.m_MsgLen;
  if (m_M.m_VanConnected == 0 &&
      ((h == 1 && c == kModeTransfer) || (h > 1 && m_M.m_MsgBuf[1] == kModeTransfer))) {
    return OnPTransfer(c, h);
  }
  if (m_M.m_VanMode == kModePlain && (HeldAt(5, "NIT", 3) || HeldAt(5, "SEL", 3) || HeldAt(5, "CUI", 3))) {
    m_M.m_CountedLen = m_M.NumberAt(1);
    if (Store(c)) return true;
    Enter(TS_COUNTED);
    return false;
  }
  if (h == 1 && c == 'D' && m_M.m_InDBlock == 0) {
    m_M.m_InDBlock = 1;  // the "D" and the 30 bytes after it are left out
    return false;
  }
  if (m_M.m_InDBlock == 1) {
    if (++m_M.m_MsgLen >= kDBlockEnd) {
      m_M.m_MsgLen = 1;
      m_M.m_InDBlock = 0;
    }
    return false;
  }
  if (m_M.m_VanMode == kModeSeed && h == 5 && m_M.m_VanConnected == 1 && !HeldCodeIs("NI") &&
      !HeldCodeIs("SC") && !HeldCodeIs("CU")) {
    m_M.m_CountedLen = m_M.NumberAt(1);
    if (Store(c)) return true;
    Enter(TS_COUNTED);
    return false;
  }
  if (c == kStx && m_M.m_VanConnected == 1) {
    m_M.m_MsgLen = 0;  // the message starts over
    m_M.m_InDBlock = 0;
  }
  if (Store(c)) return true;
  if (c == kEtx) Enter(TS_AFTER_ETX);
  return false;
}

bool TerminalMachine::OnCounted(std::uint8_t c) {
  const int len = m_M.m_MsgLen;
  const bool complete =
      len >= 1 && m_M.m_MsgBuf[static_cast<std::size_t>(len - 1)] == kEtx && len == m_M.m_CountedLen + 3;
  if (Store(c)) return true;
  if (complete) Enter(TS_LAST_BYTE);
  return false;
}

bool TerminalMachine::OnAfterEtx(std::uint8_t c) {
  if (Store(c)) return true;
  Enter(TS_LAST_BYTE);
  return false;
}

bool TerminalMachine::OnLastByte(std::uint8_t c) {
  if (Store(c)) return true;
  m_M.m_HeaderLen = m_M.m_MsgLen;
  if (HeldCodeIs("SC")) {
    Enter(TS_SC_LENGTH);
    return false;
  }
  const std::int16_t r = m_Relay.RelayToVan(m_M.m_MsgBuf.data(), m_M.m_MsgLen);
  if (r == 0) {
    Enter(TS_WAIT_STX);  // the terminal sends its message again
    return false;
  }
  if (r < 0) {
    m_Relay.CloseVanConnection();
    Enter(TS_IDLE);
    return true;
  }
  if (m_M.m_VanMode == kModePlain) {
    // Mode "N" has no acknowledgement step: the next message may follow.
    AwaitNextMessage();
    return false;
  }
  Enter(TS_WAIT_ACK);
  return false;
}

void TerminalMachine::AwaitNextMessage() {
  m_M.m_MsgLen = 0;
  m_M.m_MsgBuf.fill(0);
  m_M.m_VanConnected = 1;
  Enter(TS_WAIT_STX);
}

bool TerminalMachine::OnScLength(std::uint8_t c) {
  if (Store(c)) return true;
  if (m_M.m_MsgLen == m_M.m_HeaderLen + 4) {
    m_M.m_TailLen = m_M.NumberAt(m_M.m_HeaderLen);
    Enter(TS_SC_BODY);
  }
  return false;
}

bool TerminalMachine::OnScBody(std::uint8_t c) {
  if (Store(c)) return true;
  if (m_M.m_MsgLen != m_M.m_HeaderLen + m_M.m_TailLen + 6) return false;
  // Header and continuation go to the server as one message.
  const std::int16_t r = m_Relay.RelayToVan(m_M.m_MsgBuf.data(), m_M.m_MsgLen);
  if (r > 0) {
    Enter(TS_WAIT_ACK);
    return false;
  }
  if (r == 0) {
    m_S.ResetSession();
    AwaitNextMessage();
    return false;
  }
  m_S.ResetSession();
  m_Relay.CloseVanConnection();
  Enter(TS_IDLE);
  return true;
}

bool TerminalMachine::OnWaitAck(std::uint8_t c) {
  const char* batch_text = reinterpret_cast<const char*>(m_Batch.data());
  if (c == kNak) {
    if (m_M.m_NakCount == kMaxNaksPerReply || m_Relay.RelayNak(batch_text) < 0) {
      m_Relay.CloseVanConnection();
      m_S.ResetSession();
      return true;
    }
    ++m_M.m_NakCount;
    return false;
  }
  if (c == kAck) {
    const std::int16_t r = m_Relay.RelayAck(batch_text);
    m_S.ResetSession();
    return r < 0;
  }
  return false;
}

}  // namespace varnik

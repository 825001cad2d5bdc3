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
    : s_(session),
      queue_(queue),
      terminal_(terminal),
      handoff_(handoff),
      relay_(relay),
      reader_(reader),
      clock_(clock),
      self_(self) {}

void TerminalMachine::OnTerminalData() {
  if (const std::uint32_t left = reader_.PauseRemaining(); left > 0) {
    if (resume_ != nullptr) resume_->ResumeAfter(left);
    return;
  }
  const ReceivedRun run = queue_.Peek(m_Run);
  const int used = Consume(std::span<const std::uint8_t>(m_Run.data(), static_cast<std::size_t>(run.count)));
  queue_.Consume(used, run.clearing);
  // Only a full batch leaves bytes behind without ending on purpose: ask for
  // another turn instead of waiting for the terminal's next burst.
  if (used == kMaxBatchTake && self_ != nullptr && queue_.Count() > 0) {
    self_->Post({rurivo::kWmTerminalData, 0, 0});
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
  if (s_.m_PosActive == 1) {
    if (!reader_.ReadPosReply(c)) return false;
    // A restarted frame pauses the reader; the timer brings it back.
    if (const std::uint32_t left = reader_.PauseRemaining(); left > 0 && resume_ != nullptr) {
      resume_->ResumeAfter(left);
    }
    return true;
  }
  return ChecksBeforeDispatch(c) || Dispatch(c);
}

void TerminalMachine::Enter(std::int32_t state) {
  s_.m_TermState = state;
  switch (state) {
    case TS_MODE:
      s_.m_VanMode = 0;
      s_.m_VanConnected = 0;
      s_.m_SessionStarted = 1;
      break;
    case TS_SC_LENGTH:
      s_.m_WaitStart = clock_.TickCount();
      s_.m_WaitArmed = 1;
      break;
    default: break;
  }
}

// A transaction given up by the terminal (CR, DLE, the 4-second limit) also
// releases a VAN connection it left open, rather than leaving it for the next
// connection set-up to replace.
bool TerminalMachine::Abandon() {
  relay_.CloseVanConnection();
  return false;
}

bool TerminalMachine::ChecksBeforeDispatch(std::uint8_t c) {
  const std::int32_t state = s_.m_TermState;
  if ((state == TS_SC_LENGTH || state == TS_SC_BODY) && s_.m_WaitArmed == 1 &&
      s_.SecondsElapsed(clock_, kScContinuationSeconds)) {
    Abandon();
    return true;  // the byte is dropped
  }
  const bool connected = s_.m_VanConnected == 1;
  // A "P" transfer is counted by its declared length: CR and DLE in it are
  // data, not the start or end of a transaction.
  if (s_.m_PTransfer == 1 && s_.m_TermState == TS_MESSAGE) return false;
  switch (c) {
    case kStx:
      if (!connected) Enter(s_.m_PTransfer == 1 ? TS_MESSAGE : TS_WAIT_STX);
      break;
    case kCr:
      if (!connected || s_.m_TermState == TS_MESSAGE) Abandon();
      break;
    case kDle:
      // While connected, a DLE after ETX or inside a counted or continued
      // message is data.
      if (!connected || s_.m_TermState < TS_AFTER_ETX || s_.m_TermState > TS_SC_BODY) Abandon();
      break;
    default: break;
  }
  return false;
}

bool TerminalMachine::Dispatch(std::uint8_t c) {
  switch (s_.m_TermState) {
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
      s_.ResetSession();  // never left in a state nobody handles
      return false;
  }
}

bool TerminalMachine::Store(std::uint8_t c) {
  if (s_.StoreByte(c)) return false;
  relay_.CloseVanConnection();
  return true;
}

bool TerminalMachine::HeldAt(int offset, const char* text, int length) const {
  if (offset < 0 || offset + length > s_.m_MsgLen) return false;
  return std::memcmp(s_.m_MsgBuf.data() + offset, text, static_cast<std::size_t>(length)) == 0;
}

bool TerminalMachine::HeldCodeIs(const char (&code)[3]) const { return HeldAt(1, code, 2); }

bool TerminalMachine::OnIdle(std::uint8_t c) {
  if (c != kCr) return false;
  relay_.SendDestinationPrompt();
  Enter(TS_MODE);
  return false;
}

bool TerminalMachine::OnMode(std::uint8_t c) {
  if (s_.m_VanConnected == 1) return false;
  if (c == kModeTransfer) {
    s_.m_MsgBuf.fill(0);
    terminal_.Write(&kEnq, 1);
    s_.m_MsgBuf.fill(0);
    Enter(TS_WAIT_STX);
    return false;
  }
  s_.m_VanMode = c;
  s_.m_MsgLen = 0;
  if (TakesDestination(c)) {
    Enter(TS_DESTINATION);
    return false;
  }
  // Any other byte is the mode of a connection to the configured server.
  if (relay_.OpenVanSession() < 0) {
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
  if (relay_.OpenVanSession() < 0) {
    Enter(TS_IDLE);
    return true;
  }
  Enter(TS_WAIT_STX);
  s_.m_MsgBuf.fill(0);
  return false;
}

bool TerminalMachine::OnWaitStx(std::uint8_t c) {
  if (c != kStx) return false;
  s_.m_MsgBuf[0] = kStx;
  s_.m_MsgLen = 1;
  handoff_.SetFlag(rurivo::kFlagRequestWritten);
  handoff_.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusWritten);
  Enter(TS_MESSAGE);
  return false;
}

bool TerminalMachine::OnPTransfer(std::uint8_t c, int held) {
  if (held == 1 && c == kModeTransfer) s_.m_PTransfer = 1;
  // Bytes past the message buffer are counted, not stored: a transfer longer
  // than the buffer still ends where its length says, never in its data.
  if (!s_.StoreByte(c)) ++s_.m_PUnstored;
  if (s_.m_MsgLen == kTransferHeaderBytes) s_.m_TailLen = s_.NumberAt(2);
  const int taken = s_.m_MsgLen + s_.m_PUnstored;
  if (s_.m_MsgLen >= kTransferHeaderBytes && taken == s_.m_TailLen + kTransferHeaderBytes) {
    const std::uint8_t three_eot[3] = {kEot, kEot, kEot};
    terminal_.Write(three_eot, 3);
    s_.ResetSession();
  }
  return false;
}

bool TerminalMachine::OnMessage(std::uint8_t c) {
  const int h = s_.m_MsgLen;
  if (s_.m_VanConnected == 0 &&
      ((h == 1 && c == kModeTransfer) || (h > 1 && s_.m_MsgBuf[1] == kModeTransfer))) {
    return OnPTransfer(c, h);
  }
  if (s_.m_VanMode == kModePlain && (HeldAt(5, "NIT", 3) || HeldAt(5, "SEL", 3) || HeldAt(5, "CUI", 3))) {
    s_.m_CountedLen = s_.NumberAt(1);
    if (Store(c)) return true;
    Enter(TS_COUNTED);
    return false;
  }
  if (h == 1 && c == 'D' && s_.m_InDBlock == 0) {
    s_.m_InDBlock = 1;  // the "D" and the 30 bytes after it are left out
    return false;
  }
  if (s_.m_InDBlock == 1) {
    if (++s_.m_MsgLen >= kDBlockEnd) {
      s_.m_MsgLen = 1;
      s_.m_InDBlock = 0;
    }
    return false;
  }
  if (s_.m_VanMode == kModeSeed && h == 5 && s_.m_VanConnected == 1 && !HeldCodeIs("NI") &&
      !HeldCodeIs("SC") && !HeldCodeIs("CU")) {
    s_.m_CountedLen = s_.NumberAt(1);
    if (Store(c)) return true;
    Enter(TS_COUNTED);
    return false;
  }
  if (c == kStx && s_.m_VanConnected == 1) {
    s_.m_MsgLen = 0;  // the message starts over
    s_.m_InDBlock = 0;
  }
  if (Store(c)) return true;
  if (c == kEtx) Enter(TS_AFTER_ETX);
  return false;
}

bool TerminalMachine::OnCounted(std::uint8_t c) {
  const int len = s_.m_MsgLen;
  const bool complete =
      len >= 1 && s_.m_MsgBuf[static_cast<std::size_t>(len - 1)] == kEtx && len == s_.m_CountedLen + 3;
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
  s_.m_HeaderLen = s_.m_MsgLen;
  if (HeldCodeIs("SC")) {
    Enter(TS_SC_LENGTH);
    return false;
  }
  const std::int16_t r = relay_.RelayToVan(s_.m_MsgBuf.data(), s_.m_MsgLen);
  if (r == 0) {
    Enter(TS_WAIT_STX);  // the terminal sends its message again
    return false;
  }
  if (r < 0) {
    relay_.CloseVanConnection();
    Enter(TS_IDLE);
    return true;
  }
  if (s_.m_VanMode == kModePlain) {
    // Mode "N" has no acknowledgement step: the next message may follow.
    AwaitNextMessage();
    return false;
  }
  Enter(TS_WAIT_ACK);
  return false;
}

void TerminalMachine::AwaitNextMessage() {
  s_.m_MsgLen = 0;
  s_.m_MsgBuf.fill(0);
  s_.MarkVanConnected();
  Enter(TS_WAIT_STX);
}

bool TerminalMachine::OnScLength(std::uint8_t c) {
  if (Store(c)) return true;
  if (s_.m_MsgLen == s_.m_HeaderLen + 4) {
    s_.m_TailLen = s_.NumberAt(s_.m_HeaderLen);
    Enter(TS_SC_BODY);
  }
  return false;
}

bool TerminalMachine::OnScBody(std::uint8_t c) {
  if (Store(c)) return true;
  if (s_.m_MsgLen != s_.m_HeaderLen + s_.m_TailLen + 6) return false;
  // Header and continuation go to the server as one message.
  const std::int16_t r = relay_.RelayToVan(s_.m_MsgBuf.data(), s_.m_MsgLen);
  if (r > 0) {
    Enter(TS_WAIT_ACK);
    return false;
  }
  if (r == 0) {
    s_.ResetSession();
    AwaitNextMessage();
    return false;
  }
  s_.ResetSession();
  relay_.CloseVanConnection();
  Enter(TS_IDLE);
  return true;
}

bool TerminalMachine::OnWaitAck(std::uint8_t c) {
  const char* batch_text = reinterpret_cast<const char*>(m_Batch.data());
  if (c == kNak) {
    if (s_.m_NakCount == kMaxNaksPerReply || relay_.RelayNak(batch_text) < 0) {
      relay_.CloseVanConnection();
      s_.ResetSession();
      return true;
    }
    ++s_.m_NakCount;
    return false;
  }
  if (c == kAck) {
    const std::int16_t r = relay_.RelayAck(batch_text);
    s_.ResetSession();
    return r < 0;
  }
  return false;
}

}  // namespace varnik

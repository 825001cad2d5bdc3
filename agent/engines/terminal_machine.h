// The handler of the terminal's queued bytes: it takes them in runs, gives
// them to the POS reply reader while a POS request is pending, and otherwise
// runs the network transaction machine, which cuts the terminal's traffic
// into messages for the VAN relay. It owns the session's machine part (the
// state, the message buffer, the counts): every change of m_TermState goes
// through Enter (or the session's reset).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/pos_handoff.h"
#include "core/received_bytes.h"
#include "core/resume_timer.h"
#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "core/van_relay_port.h"
#include "engines/pos_reply_reader.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

namespace varnik {

class TerminalMachine {
 public:
  // The batch holds the bytes of one call as text for RelayAck and RelayNak;
  // one byte always stays zero, so a call takes at most 2,047 bytes.
  static constexpr int kBatchBytes = 2048;
  static constexpr int kMaxBatchTake = kBatchBytes - 1;

  // `self` receives a fresh notification when a call had to leave bytes in
  // the queue only because its batch was full (may be null in tests).
  TerminalMachine(TerminalSession& session, IReceivedBytes& queue, ITerminalWriter& terminal,
                  IPosHandoff& handoff, IVanRelay& relay, PosReplyReader& reader, platform::IClock& clock,
                  platform::IMessagePoster* self);

  // The handler of WM_USER+1: looks at the queued bytes under one lock,
  // feeds them to Consume and takes from the queue what Consume used.
  void OnTerminalData();
  // Feeds a run of received bytes, in order, as one batch; returns how many
  // were taken. Fewer than offered means the batch ended on purpose: the
  // rest stays in the queue for the next notification.
  int Consume(std::span<const std::uint8_t> bytes);

  // Where a fresh notification goes when a full batch left bytes behind.
  void SetSelfPoster(platform::IMessagePoster* self) { m_Self = self; }
  // What brings the handler back after the reply reader's pause (may be null
  // in tests, which then call OnTerminalData themselves).
  void SetResumeTimer(IResumeTimer* resume) { m_Resume = resume; }

  const std::array<std::uint8_t, kBatchBytes>& batch() const { return m_Batch; }

 private:
  // The state's entry work, done in one place: entering TS_MODE starts a
  // transaction, entering TS_SC_LENGTH arms the continuation's time limit.
  void Enter(std::int32_t state);
  // Each returns true when the batch must end.
  bool TakeByte(std::uint8_t c);
  bool ChecksBeforeDispatch(std::uint8_t c);
  bool Dispatch(std::uint8_t c);
  bool OnIdle(std::uint8_t c);
  bool OnMode(std::uint8_t c);
  bool OnDestination(std::uint8_t c);
  bool OnWaitStx(std::uint8_t c);
  bool OnMessage(std::uint8_t c);
  bool OnPTransfer(std::uint8_t c, int held);
  bool OnCounted(std::uint8_t c);
  bool OnAfterEtx(std::uint8_t c);
  bool OnLastByte(std::uint8_t c);
  bool OnScLength(std::uint8_t c);
  bool OnScBody(std::uint8_t c);
  bool OnWaitAck(std::uint8_t c);
  // After a relayed message that leaves the connection up: the next message
  // may come at once.
  void AwaitNextMessage();

  // Stores into the message buffer. A message that would run past it ends
  // the transaction (the VAN connection closed, the session reset): true.
  bool Store(std::uint8_t c);
  bool Abandon();
  bool HeldCodeIs(const char (&code)[3]) const;
  bool HeldAt(int offset, const char* text, int length) const;

  TerminalSession& m_S;
  MachineState& m_M;  // the session's part this machine writes
  IReceivedBytes& m_Queue;
  ITerminalWriter& m_Terminal;
  IPosHandoff& m_Handoff;
  IVanRelay& m_Relay;
  PosReplyReader& m_Reader;
  platform::IClock& m_Clock;
  platform::IMessagePoster* m_Self;
  IResumeTimer* m_Resume = nullptr;
  // The run looked at, and the batch: the bytes taken so far in this call.
  std::array<std::uint8_t, kMaxBatchTake> m_Run{};
  std::array<std::uint8_t, kBatchBytes> m_Batch{};
  int m_Taken = 0;
};

}  // namespace varnik

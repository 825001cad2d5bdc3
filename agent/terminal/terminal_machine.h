// The handler of the terminal's queued bytes: it takes them one at a time,
// gives them to the POS reply reader while a POS request is pending, and
// otherwise runs the network transaction machine, which cuts the terminal's
// traffic into messages for the VAN relay.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "terminal/engine_ports.h"
#include "terminal/pos_reply_reader.h"
#include "terminal/receive_queue.h"
#include "terminal/terminal_session.h"

namespace varnik {

class TerminalMachine {
 public:
  // The batch holds the bytes of one call as text for RelayAck and RelayNak;
  // one byte always stays zero, so a call takes at most 2,047 bytes.
  static constexpr int kBatchBytes = 2048;
  static constexpr int kMaxBatchTake = kBatchBytes - 1;

  // `self` receives a fresh notification when a call had to leave bytes in
  // the queue only because its batch was full (may be null in tests).
  TerminalMachine(TerminalSession& session, CReceiveQueue& queue, ITerminalWriter& terminal,
                  IPosHandoff& handoff, IVanRelay& relay, PosReplyReader& reader, platform::IClock& clock,
                  platform::IMessagePoster* self);

  // The handler of WM_USER+1.
  void OnTerminalData();
  // Where a fresh notification goes when a full batch left bytes behind.
  void SetSelfPoster(platform::IMessagePoster* self) { self_ = self; }
  // What brings the handler back after the reply reader's pause (may be null
  // in tests, which then call OnTerminalData themselves).
  void SetResumeTimer(IResumeTimer* resume) { resume_ = resume; }

  const std::array<std::uint8_t, kBatchBytes>& batch() const { return m_Batch; }

 private:
  // True while the reply reader's pause lasts; re-arms the resumption.
  bool StillPaused();
  // Each returns true when the batch must end.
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

  // Stores into the message buffer. A message that would run past it ends
  // the transaction (the VAN connection closed, the session reset): true.
  bool Store(std::uint8_t c);
  bool Abandon();
  bool HeldCodeIs(const char (&code)[3]) const;
  bool HeldAt(int offset, const char* text, int length) const;

  TerminalSession& s_;
  CReceiveQueue& queue_;
  ITerminalWriter& terminal_;
  IPosHandoff& handoff_;
  IVanRelay& relay_;
  PosReplyReader& reader_;
  platform::IClock& clock_;
  platform::IMessagePoster* self_;
  IResumeTimer* resume_ = nullptr;
  std::array<std::uint8_t, kBatchBytes> m_Batch{};
};

}  // namespace varnik

// The POS reply reader: follows the terminal's answer to a POS request
// (acceptance, refusal, result frame), hands the result to the POS side and
// confirms it to the terminal. It owns the session's POS part (the pending
// request, the result frame, the pause): every change of m_PosActive,
// m_PosStage and m_PosKind goes through it (or through the session's reset).
#pragma once

#include <cstdint>

#include "core/agent_files.h"
#include "core/pos_handoff.h"
#include "core/received_bytes.h"
#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "platform/clock.h"
#include "platform/notifier.h"

namespace varnik {

// What a byte of the terminal is, seen against the last answer (MatchRepeat).
enum class RepeatMatch {
  kNone,     // no copy: the byte goes to the transaction machine
  kHeld,     // it goes on a copy of the last answer: held back
  kCopy,     // it completed a copy, which was acknowledged again
  kDiffers,  // it ends what looked like a copy: the held bytes and it go on
};

class PosReplyReader {
 public:
  // The pause after a second STX inside a result frame.
  static constexpr std::uint32_t kRestartPauseMs = 100;
  // How long after its ACK the terminal may send an answer again because it
  // missed the ACK: a few of its own waits for the ACK, and the line's
  // time. Counted from the last ACK of that answer.
  static constexpr std::uint32_t kAnswerRepeatWindowMs = 5000;

  PosReplyReader(TerminalSession& session, IReceivedBytes& queue, ITerminalWriter& terminal,
                 IPosHandoff& handoff, IAgentFiles& files, platform::IClock& clock,
                 platform::INotifier& notifier);

  // A request of `kind` has been written: its reply is read from the start.
  void Begin(std::int32_t kind);
  // The reading starts again at the acceptance, for the same request (every
  // control message does this before it acts).
  void Restart();
  // The request is given up: no reply is read any more, nothing is
  // reported, and the session is reset.
  void EndRequest();

  // Milliseconds left of the pause after a restarted frame (0 when there is
  // none or it is over; the pause is then forgotten).
  std::uint32_t PauseRemaining();

  // Takes one byte of the terminal's reply. True when the caller must end its
  // batch, so that the bytes not yet taken stay in the queue (also after the
  // queue was cleared, when nothing of the batch is left to take).
  bool ReadPosReply(std::uint8_t c);

  // With no POS request pending: is `c` part of the last answer sent again?
  // A copy is recognised from its STX (only when `may_start`: no VAN
  // connection and no "P" transfer, where an STX begins a new message
  // anyway) within kAnswerRepeatWindowMs of the answer's ACK. While the
  // bytes match they are held back, so nothing is written to the areas or
  // the status file; a whole copy is acknowledged again and changes
  // nothing; an STX in the middle starts the copy over. At the first other
  // byte that differs, `released` says how many bytes of last_answer() the
  // caller must take before that byte.
  RepeatMatch MatchRepeat(std::uint8_t c, bool may_start, int& released);

 private:
  bool OnWaitAck(std::uint8_t c);
  bool OnAccepted(std::uint8_t c);
  bool OnCollect(std::uint8_t c);
  bool OnWaitLrc(std::uint8_t c);
  void EnterStage(std::int32_t stage) { m_P.m_PosStage = stage; }
  void StartFrame();
  void PauseAfterRestart();
  bool Refuse();
  bool HandOverResult();
  bool InRepeatWindow() const;
  bool FrameIsLastAnswer() const;
  void AcknowledgeCopy();
  // Empties the device and the queue and ends the request: true, the batch
  // has nothing left.
  bool DropEverything();

  TerminalSession& m_S;
  PosRequestState& m_P;  // the session's part this reader writes
  IReceivedBytes& m_Queue;
  ITerminalWriter& m_Terminal;
  IPosHandoff& m_Handoff;
  IAgentFiles& m_Files;
  platform::IClock& m_Clock;
  platform::INotifier& m_Notifier;
};

}  // namespace varnik

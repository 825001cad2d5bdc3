#include "engines/pos_reply_reader.h"

#include <cstring>

#include "core/frame.h"
#include "core/notify.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {

PosReplyReader::PosReplyReader(TerminalSession& session, IReceivedBytes& queue, ITerminalWriter& terminal,
                               IPosHandoff& handoff, IAgentFiles& files, platform::IClock& clock,
                               platform::INotifier& notifier)
    : m_S(session),
      m_P(session.m_Pos),
      m_Queue(queue),
      m_Terminal(terminal),
      m_Handoff(handoff),
      m_Files(files),
      m_Clock(clock),
      m_Notifier(notifier) {}

void PosReplyReader::Begin(std::int32_t kind) {
  m_P.m_RepeatHeld = 0;  // what was held back went with the cleared queue
  EnterStage(POS_WAIT_ACK);
  m_P.m_PosActive = 1;
  m_P.m_PosKind = kind;
}

void PosReplyReader::Restart() { EnterStage(POS_WAIT_ACK); }

void PosReplyReader::EndRequest() {
  m_P.m_PosActive = 0;
  m_P.m_PosKind = kPosPrint;
  m_S.ResetSession();
}

bool PosReplyReader::ReadPosReply(std::uint8_t c) {
  // Outside a result frame a CR cancels the request; inside one it is data.
  if (c == kCr && m_P.m_PosStage != POS_COLLECT && m_P.m_PosStage != POS_WAIT_LRC) {
    EndRequest();
    return false;
  }
  switch (m_P.m_PosStage) {
    case POS_WAIT_ACK: return OnWaitAck(c);
    case POS_ACCEPTED: return OnAccepted(c);
    case POS_COLLECT: return OnCollect(c);
    case POS_WAIT_LRC: return OnWaitLrc(c);
    default: return false;
  }
}

bool PosReplyReader::OnWaitAck(std::uint8_t c) {
  switch (c) {
    case kAck:
      if (m_P.m_PosKind == kPosPrint) {
        EndRequest();  // the print job is done
      } else {
        m_Handoff.SetFlag(rurivo::kFlagAccepted);
        EnterStage(POS_ACCEPTED);
      }
      return false;
    case kEot:
    case kNak: return Refuse();
    case kStx:
      if (m_P.m_PosKind != kPosPrint) {
        StartFrame();
        m_P.m_FrameBeforeAck = 1;
      }
      return false;
    default: return false;
  }
}

bool PosReplyReader::OnAccepted(std::uint8_t c) {
  switch (c) {
    case kAck:
      if (m_P.m_PosKind == kPosPrint) EndRequest();
      return false;
    case kEot: return Refuse();
    case kStx: StartFrame(); return false;
    default: return false;  // NAK included: after the ACK only EOT refuses
  }
}

bool PosReplyReader::OnCollect(std::uint8_t c) {
  if (c == kStx) {
    // A second STX starts the frame over, and the rest waits a short pause.
    m_P.m_FrameLen = 0;
    m_P.m_Frame.fill(0);
    m_P.StoreByte(c);
    PauseAfterRestart();
    return true;
  }
  // A frame longer than the reader's frame (the message buffer's room) is
  // dropped like one with a wrong LRC.
  if (!m_P.StoreByte(c)) return DropEverything();
  if (c == kEtx) EnterStage(POS_WAIT_LRC);
  return false;
}

// The main thread never sleeps for the pause: the batch ends here and the
// handler comes back when the pause is over.
void PosReplyReader::PauseAfterRestart() {
  m_P.m_Paused = 1;
  m_P.m_PauseStart = m_Clock.TickCount();
  m_P.m_PauseMs = kRestartPauseMs;
}

// The pause is measured on the clock, so a notification that comes early
// (the watch thread's, a new request's bytes) waits for the rest of it.
std::uint32_t PosReplyReader::PauseRemaining() {
  if (m_P.m_Paused == 0) return 0;
  const std::uint32_t elapsed = m_Clock.TickCount() - m_P.m_PauseStart;
  if (elapsed < m_P.m_PauseMs) return m_P.m_PauseMs - elapsed;
  m_P.m_Paused = 0;
  return 0;
}

bool PosReplyReader::OnWaitLrc(std::uint8_t c) {
  if (!m_P.StoreByte(c)) return DropEverything();
  // A wrong LRC drops the result without a word to anyone.
  if (!IsGoodFrame(m_P.m_Frame.data(), static_cast<std::size_t>(m_P.m_FrameLen))) return DropEverything();
  // Before the terminal has taken the new request, the last answer again is
  // the terminal repeating it (it missed our ACK), not this request's
  // answer: acknowledged again, and the request waits on.
  if (m_P.m_FrameBeforeAck == 1 && FrameIsLastAnswer() && InRepeatWindow()) {
    AcknowledgeCopy();
    m_P.m_Frame.fill(0);
    m_P.m_FrameLen = 0;
    m_P.m_FrameBeforeAck = 0;
    EnterStage(POS_WAIT_ACK);
    return false;
  }
  return HandOverResult();
}

bool PosReplyReader::InRepeatWindow() const {
  return m_P.m_LastAnswerLen > 0 && m_Clock.TickCount() - m_P.m_LastAnswerAt < kAnswerRepeatWindowMs;
}

bool PosReplyReader::FrameIsLastAnswer() const {
  return m_P.m_FrameLen == m_P.m_LastAnswerLen && std::memcmp(m_P.m_Frame.data(), m_P.m_LastAnswer.data(),
                                                              static_cast<std::size_t>(m_P.m_FrameLen)) == 0;
}

void PosReplyReader::AcknowledgeCopy() {
  m_Terminal.Write(&kAck, 1);
  m_P.m_LastAnswerAt = m_Clock.TickCount();  // it may miss this ACK too
}

RepeatMatch PosReplyReader::MatchRepeat(std::uint8_t c, bool may_start, int& released) {
  released = 0;
  std::int32_t& held = m_P.m_RepeatHeld;
  if (held == 0) {
    if (!may_start || c != kStx || !InRepeatWindow()) return RepeatMatch::kNone;
    held = 1;
    return RepeatMatch::kHeld;
  }
  if (held < m_P.m_LastAnswerLen && c == m_P.m_LastAnswer[static_cast<std::size_t>(held)]) {
    if (++held < m_P.m_LastAnswerLen) return RepeatMatch::kHeld;
    held = 0;
    AcknowledgeCopy();
    return RepeatMatch::kCopy;
  }
  // The terminal starts its frame over: what was held is dropped, as an STX
  // drops the message before it while no VAN connection is up, and the new
  // STX may begin the copy.
  if (c == kStx && may_start && InRepeatWindow()) {
    held = 1;
    return RepeatMatch::kHeld;
  }
  released = held;
  held = 0;
  return RepeatMatch::kDiffers;
}

bool PosReplyReader::HandOverResult() {
  const std::uint8_t* body = m_P.m_Frame.data() + 1;
  const std::size_t length = static_cast<std::size_t>(m_P.m_FrameLen - 3);
  const std::int32_t kind = m_P.m_PosKind;
  if (kind == kPosCard || kind == kPosSign || kind == kPosGeneral) {
    m_Handoff.StoreAnswer(body, length, kind == kPosCard);
    m_Handoff.SetFlag(rurivo::kFlagAnswerReady);
  }
  if (kind == kPosCard || kind == kPosSign) {
    const ResultFile file = kind == kPosCard ? ResultFile::kCard : ResultFile::kSign;
    if (!m_Files.WriteResult(file, body, length)) {
      // The answer is in the areas already; without its file no status key
      // is written and the terminal gets no ACK. The request stays pending.
      ShowAgentMessage(m_Notifier,
                       kind == kPosCard ? text::kCardResultWriteFailed : text::kSignResultWriteFailed);
      return true;
    }
  }
  // Remembered before the ACK goes: a terminal that misses it sends the
  // same frame again.
  std::memcpy(m_P.m_LastAnswer.data(), m_P.m_Frame.data(), static_cast<std::size_t>(m_P.m_FrameLen));
  m_P.m_LastAnswerLen = m_P.m_FrameLen;
  m_P.m_LastAnswerAt = m_Clock.TickCount();
  m_Terminal.Write(&kAck, 1);
  DropEverything();
  // The status keys after the ACK: the terminal does not wait for the
  // status file, and a POS program still finds them after the flag and the
  // result file, the kind's key with "AppStatus" (never "AppStatus" alone
  // first). Their failure is never the terminal's business.
  if (kind == kPosCard || kind == kPosSign) {
    m_Handoff.WriteStatusPair(kind == kPosCard ? rurivo::kCardStatusKey : rurivo::kSignStatusKey,
                              rurivo::kStatusAnswered, rurivo::kAppStatusKey, rurivo::kStatusAnswered);
  } else if (kind == kPosGeneral) {
    m_Handoff.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusAnswered);
  }
  return true;
}

void PosReplyReader::StartFrame() {
  m_P.m_FrameBeforeAck = 0;
  m_P.m_Frame.fill(0);
  m_P.m_Frame[0] = kStx;
  m_P.m_FrameLen = 1;
  EnterStage(POS_COLLECT);
}

bool PosReplyReader::Refuse() {
  switch (m_P.m_PosKind) {
    case kPosCard: m_Handoff.WriteStatus(rurivo::kCardStatusKey, rurivo::kStatusRefused); break;
    case kPosSign: m_Handoff.WriteStatus(rurivo::kSignStatusKey, rurivo::kStatusRefused); break;
    case kPosGeneral: m_Handoff.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusRefused); break;
    default: break;  // a print job: no key
  }
  EndRequest();
  return true;
}

bool PosReplyReader::DropEverything() {
  m_Queue.Clear();
  m_Terminal.Purge();
  EndRequest();
  return true;
}

}  // namespace varnik

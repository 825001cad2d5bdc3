#include "engines/pos_reply_reader.h"

#include "core/frame.h"
#include "core/notify.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {

PosReplyReader::PosReplyReader(TerminalSession& session, IReceivedBytes& queue, ITerminalWriter& terminal,
                               IPosHandoff& handoff, IAgentFiles& files, platform::IClock& clock,
                               platform::INotifier& notifier)
    : s_(session),
      queue_(queue),
      terminal_(terminal),
      handoff_(handoff),
      files_(files),
      clock_(clock),
      notifier_(notifier) {}

void PosReplyReader::Begin(std::int32_t kind) {
  EnterStage(POS_WAIT_ACK);
  s_.m_PosActive = 1;
  s_.m_PosKind = kind;
}

void PosReplyReader::Restart() { EnterStage(POS_WAIT_ACK); }

void PosReplyReader::EndRequest() {
  s_.m_PosActive = 0;
  s_.m_PosKind = kPosPrint;
  s_.ResetSession();
}

bool PosReplyReader::ReadPosReply(std::uint8_t c) {
  // Outside a result frame a CR cancels the request; inside one it is data.
  if (c == kCr && s_.m_PosStage != POS_COLLECT && s_.m_PosStage != POS_WAIT_LRC) {
    EndRequest();
    return false;
  }
  switch (s_.m_PosStage) {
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
      if (s_.m_PosKind == kPosPrint) {
        EndRequest();  // the print job is done
      } else {
        handoff_.SetFlag(rurivo::kFlagAccepted);
        EnterStage(POS_ACCEPTED);
      }
      return false;
    case kEot:
    case kNak: return Refuse();
    case kStx:
      if (s_.m_PosKind != kPosPrint) StartFrame();
      return false;
    default: return false;
  }
}

bool PosReplyReader::OnAccepted(std::uint8_t c) {
  switch (c) {
    case kAck:
      if (s_.m_PosKind == kPosPrint) EndRequest();
      return false;
    case kEot: return Refuse();
    case kStx: StartFrame(); return false;
    default: return false;  // NAK included: after the ACK only EOT refuses
  }
}

bool PosReplyReader::OnCollect(std::uint8_t c) {
  if (c == kStx) {
    // A second STX starts the frame over, and the rest waits a short pause.
    s_.m_MsgLen = 0;
    s_.m_MsgBuf.fill(0);
    s_.StoreByte(c);
    PauseAfterRestart();
    return true;
  }
  // A frame that does not fit the message buffer is dropped like one with a
  // wrong LRC.
  if (!s_.StoreByte(c)) return DropEverything();
  if (c == kEtx) EnterStage(POS_WAIT_LRC);
  return false;
}

// The main thread never sleeps for the pause: the batch ends here and the
// handler comes back when the pause is over.
void PosReplyReader::PauseAfterRestart() {
  s_.m_Paused = 1;
  s_.m_PauseStart = clock_.TickCount();
  s_.m_PauseMs = kRestartPauseMs;
}

// The pause is measured on the clock, so a notification that comes early
// (the watch thread's, a new request's bytes) waits for the rest of it.
std::uint32_t PosReplyReader::PauseRemaining() {
  if (s_.m_Paused == 0) return 0;
  const std::uint32_t elapsed = clock_.TickCount() - s_.m_PauseStart;
  if (elapsed < s_.m_PauseMs) return s_.m_PauseMs - elapsed;
  s_.m_Paused = 0;
  return 0;
}

bool PosReplyReader::OnWaitLrc(std::uint8_t c) {
  if (!s_.StoreByte(c)) return DropEverything();
  // A wrong LRC drops the result without a word to anyone.
  if (!IsGoodFrame(s_.m_MsgBuf.data(), static_cast<std::size_t>(s_.m_MsgLen))) return DropEverything();
  return HandOverResult();
}

bool PosReplyReader::HandOverResult() {
  const std::uint8_t* body = s_.m_MsgBuf.data() + 1;
  const std::size_t length = static_cast<std::size_t>(s_.m_MsgLen - 3);
  const std::int32_t kind = s_.m_PosKind;
  if (kind == kPosCard || kind == kPosSign || kind == kPosGeneral) {
    handoff_.StoreAnswer(body, length, kind == kPosCard);
    handoff_.SetFlag(rurivo::kFlagAnswerReady);
  }
  if (kind == kPosCard || kind == kPosSign) {
    const ResultFile file = kind == kPosCard ? ResultFile::kCard : ResultFile::kSign;
    if (!files_.WriteResult(file, body, length)) {
      // The answer is in the areas already; without its file no status key
      // is written and the terminal gets no ACK. The request stays pending.
      ShowAgentMessage(notifier_,
                       kind == kPosCard ? text::kCardResultWriteFailed : text::kSignResultWriteFailed);
      return true;
    }
    handoff_.WriteStatus(kind == kPosCard ? rurivo::kCardStatusKey : rurivo::kSignStatusKey,
                         rurivo::kStatusAnswered);
  }
  if (kind == kPosCard || kind == kPosSign || kind == kPosGeneral) {
    handoff_.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusAnswered);
  }
  terminal_.Write(&kAck, 1);
  return DropEverything();
}

void PosReplyReader::StartFrame() {
  s_.m_MsgBuf.fill(0);
  s_.m_MsgBuf[0] = kStx;
  s_.m_MsgLen = 1;
  EnterStage(POS_COLLECT);
}

bool PosReplyReader::Refuse() {
  switch (s_.m_PosKind) {
    case kPosCard: handoff_.WriteStatus(rurivo::kCardStatusKey, rurivo::kStatusRefused); break;
    case kPosSign: handoff_.WriteStatus(rurivo::kSignStatusKey, rurivo::kStatusRefused); break;
    case kPosGeneral: handoff_.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusRefused); break;
    default: break;  // a print job: no key
  }
  EndRequest();
  return true;
}

bool PosReplyReader::DropEverything() {
  queue_.Clear();
  terminal_.Purge();
  EndRequest();
  return true;
}

}  // namespace varnik

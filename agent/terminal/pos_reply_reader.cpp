#include "terminal/pos_reply_reader.h"

#include "rurivo/shared.h"
#include "terminal/frame.h"
#include "texts/varnik_texts.h"

namespace varnik {

PosReplyReader::PosReplyReader(TerminalSession& session, CReceiveQueue& queue, ITerminalWriter& terminal,
                               IPosHandoff& handoff, IAgentFiles& files, platform::IClock& clock,
                               platform::INotifier& notifier)
    : s_(session),
      queue_(queue),
      terminal_(terminal),
      handoff_(handoff),
      files_(files),
      clock_(clock),
      notifier_(notifier) {}

bool PosReplyReader::ReadPosReply(std::uint8_t c) {
  // Outside a result frame a CR cancels the request; inside one it is data.
  if (c == kCr && s_.m_PosStage != POS_COLLECT && s_.m_PosStage != POS_WAIT_LRC) {
    // The batch goes on after a cancel: m_PosActive is now 0, so the caller gives the bytes behind
    // this CR to the transaction machine.
    EndRequest();
    return false;
  }
  switch (s_.m_PosStage) {
    case POS_WAIT_ACK:
      return OnWaitAck(c);
    case POS_ACCEPTED:
      return OnAccepted(c);
    case POS_COLLECT:
      return OnCollect(c);
    case POS_WAIT_LRC:
      return OnWaitLrc(c);
    default:
      return false;
  }
}

bool PosReplyReader::OnWaitAck(std::uint8_t c) {
  switch (c) {
    case kAck:
      if (s_.m_PosKind == kPosPrint) {
        EndRequest();  // the print job is done
      } else {
        handoff_.SetFlag(rurivo::kFlagAccepted);
        s_.m_PosStage = POS_ACCEPTED;
      }
      return false;
    case kEot:
    case kNak:
      return Refuse();
    case kStx:
      // A result frame may come without an ACK before it. A print job expects no result, so its
      // STX is ignored.
      if (s_.m_PosKind != kPosPrint) StartFrame();
      return false;
    default:
      return false;
  }
}

bool PosReplyReader::OnAccepted(std::uint8_t c) {
  switch (c) {
    case kAck:
      if (s_.m_PosKind == kPosPrint) EndRequest();
      return false;
    case kEot:
      return Refuse();
    case kStx:
      StartFrame();
      return false;
    default:
      return false;  // NAK included: after the ACK only EOT refuses
  }
}

bool PosReplyReader::OnCollect(std::uint8_t c) {
  if (c == kStx) {
    // A second STX starts the frame over, and the rest waits a short pause.
    // The main thread never sleeps for it: the batch ends here and the
    // handler comes back when the pause is over.
    s_.m_MsgLen = 0;
    s_.m_MsgBuf.fill(0);
    s_.StoreByte(c);
    s_.m_Paused = 1;
    s_.m_PauseStart = clock_.TickCount();
    s_.m_PauseMs = kRestartPauseMs;
    return true;
  }
  if (!s_.StoreByte(c)) return DropFrame();
  if (c == kEtx) s_.m_PosStage = POS_WAIT_LRC;
  return false;
}

bool PosReplyReader::OnWaitLrc(std::uint8_t c) {
  if (!s_.StoreByte(c)) return DropFrame();
  if (!IsGoodFrame(s_.m_MsgBuf.data(), static_cast<std::size_t>(s_.m_MsgLen))) {
    // A wrong LRC drops the result without a word to anyone.
    queue_.Clear();
    terminal_.Purge();
    EndRequest();
    return false;
  }
  return HandOverResult();
}

bool PosReplyReader::HandOverResult() {
  const std::uint8_t* body = s_.m_MsgBuf.data() + 1;
  // Leaves out STX, ETX and LRC: 5 bytes held give a body of 2, and a frame without a body, 3
  // bytes, gives 0.
  const std::size_t length = static_cast<std::size_t>(s_.m_MsgLen - 3);
  const std::int32_t kind = s_.m_PosKind;
  if (kind == kPosCard || kind == kPosSign || kind == kPosGeneral) {
    handoff_.StoreAnswer(body, length, kind == kPosCard);
    // The flag follows StoreAnswer, so that it is raised only once the answer has been handed
    // over.
    handoff_.SetFlag(rurivo::kFlagAnswerReady);
  }
  if (kind == kPosCard || kind == kPosSign) {
    const ResultFile file = kind == kPosCard ? ResultFile::kCard : ResultFile::kSign;
    if (!files_.WriteResult(file, body, length)) {
      // The answer is in the areas already; without its file no status key
      // is written and the terminal gets no ACK. The request stays pending.
      notifier_.ShowMessage(kind == kPosCard ? text::kCardResultWriteFailed : text::kSignResultWriteFailed,
                            rurivo::kAgentWindowTitle);
      return true;
    }
    handoff_.WriteStatus(kind == kPosCard ? rurivo::kCardStatusKey : rurivo::kSignStatusKey, "1");
  }
  if (kind == kPosCard || kind == kPosSign || kind == kPosGeneral) {
    handoff_.WriteStatus(rurivo::kAppStatusKey, "1");
  }
  terminal_.Write(&kAck, 1);
  queue_.Clear();
  terminal_.Purge();
  EndRequest();
  return false;
}

void PosReplyReader::StartFrame() {
  s_.m_MsgBuf.fill(0);
  s_.m_MsgBuf[0] = kStx;
  s_.m_MsgLen = 1;
  s_.m_PosStage = POS_COLLECT;
}

// Writes "2" where a delivered result writes "1". A refused kPosCard or kPosSign request touches
// only its own key, while a success also writes the application key.
bool PosReplyReader::Refuse() {
  switch (s_.m_PosKind) {
    case kPosCard:
      handoff_.WriteStatus(rurivo::kCardStatusKey, "2");
      break;
    case kPosSign:
      handoff_.WriteStatus(rurivo::kSignStatusKey, "2");
      break;
    case kPosGeneral:
      handoff_.WriteStatus(rurivo::kAppStatusKey, "2");
      break;
    default:
      break;  // a print job: no key
  }
  EndRequest();
  return true;
}

bool PosReplyReader::DropFrame() {
  queue_.Clear();
  terminal_.Purge();
  EndRequest();
  return true;
}

void PosReplyReader::EndRequest() {
  s_.m_PosActive = 0;
  s_.ResetSession();
}

}  // namespace varnik

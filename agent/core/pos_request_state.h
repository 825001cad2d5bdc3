// The POS reply reader's part of the terminal session: the pending POS
// request, the result frame being read and the pause after a restarted
// frame. Only PosReplyReader writes it (and the session's reset); the
// request intake and the machine read it through the accessors.
#pragma once

#include <array>
#include <cstdint>

#include "rurivo/shared.h"

namespace varnik {

// Stages of the POS reply reader; the values are fixed (3 to 5 unused).
enum PosStage : std::int32_t {
  POS_WAIT_ACK = 0,  // acceptance (ACK) or refusal (EOT, NAK), or the frame at once
  POS_ACCEPTED = 1,  // the result frame, after the ACK
  POS_COLLECT = 2,   // the rest of the frame, up to ETX
  POS_WAIT_LRC = 6,  // the LRC after ETX
};

// Kinds of the pending POS request.
enum PosKind : std::int32_t {
  kPosPrint = 0,  // a print job, or none
  kPosCard = 1,
  kPosSign = 2,
  kPosGeneral = 4,
};

class PosRequestState {
 public:
  // The result frame has the room of the machine's message buffer: a longer
  // one is dropped.
  static constexpr int kFrameBytes = static_cast<int>(rurivo::kMessageBufferBytes);
  using Frame = std::array<std::uint8_t, kFrameBytes>;

  PosRequestState() = default;
  PosRequestState(const PosRequestState&) = delete;
  PosRequestState& operator=(const PosRequestState&) = delete;

  std::int32_t pos_active() const { return m_PosActive; }
  std::int32_t pos_stage() const { return m_PosStage; }
  std::int32_t pos_kind() const { return m_PosKind; }
  std::int32_t paused() const { return m_Paused; }
  std::uint32_t pause_start() const { return m_PauseStart; }
  std::uint32_t pause_ms() const { return m_PauseMs; }
  const Frame& frame() const { return m_Frame; }
  std::int32_t frame_len() const { return m_FrameLen; }
  const Frame& last_answer() const { return m_LastAnswer; }
  std::int32_t last_answer_len() const { return m_LastAnswerLen; }
  std::int32_t repeat_held() const { return m_RepeatHeld; }

 private:
  friend class PosReplyReader;     // the owner
  friend class TerminalSession;    // ResetSession
  friend class SessionTestSetter;  // the tests' setter (tests/agent/support)

  // The request's end, for ResetSession: the frame is zeroed and a copy
  // being held back is let go; the pause and the last answer stay as they
  // are.
  void Reset();

  // Stores one byte at the end of the frame. False, with nothing stored,
  // when the frame is full.
  bool StoreByte(std::uint8_t c);

  std::int32_t m_PosActive = 0;
  std::int32_t m_PosStage = POS_WAIT_ACK;
  std::int32_t m_PosKind = kPosPrint;
  // The result frame from its STX: the reader's own, so that reading a reply
  // never writes the machine's message buffer.
  Frame m_Frame{};
  std::int32_t m_FrameLen = 0;
  // The frame began before the terminal accepted the request (no ACK yet):
  // it may be the last answer sent again.
  std::int32_t m_FrameBeforeAck = 0;

  // The last answer frame acknowledged to the terminal (STX to LRC), and
  // when it was last acknowledged: a terminal that missed the ACK sends it
  // again, and the copy is no new answer.
  Frame m_LastAnswer{};
  std::int32_t m_LastAnswerLen = 0;
  std::uint32_t m_LastAnswerAt = 0;
  // Bytes of the terminal held back from the transaction machine while they
  // match the last answer from its STX.
  std::int32_t m_RepeatHeld = 0;

  // The pause after a restarted frame: while it lasts the handler leaves the
  // queue alone, and the main loop goes on serving.
  std::int32_t m_Paused = 0;
  std::uint32_t m_PauseStart = 0;
  std::uint32_t m_PauseMs = 0;
};

}  // namespace varnik

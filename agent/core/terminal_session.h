// The state of the terminal transaction and of the pending POS request,
// shared by the request intake, the transaction machine, the POS reply
// reader and the VAN relay. All of it lives on the agent's main thread.
// Each part has one writer: the machine its state and message fields, the
// reply reader the request's fields, and ResetSession ends both at once.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "rurivo/shared.h"

namespace varnik {

// States of the transaction machine; the values are fixed.
enum TermState : std::int32_t {
  TS_IDLE = 0,         // waits for the CR that opens a transaction
  TS_MODE = 1,         // the mode letter
  TS_DESTINATION = 2,  // the destination text, up to LF
  TS_WAIT_STX = 3,     // the STX of the next message
  TS_MESSAGE = 4,      // a message up to its end rule
  TS_AFTER_ETX = 5,    // the first byte after ETX
  TS_LAST_BYTE = 6,    // the second byte after ETX
  TS_COUNTED = 7,      // the bytes of a counted message
  TS_SC_LENGTH = 8,    // the four-digit length of an "SC" continuation
  TS_SC_BODY = 9,      // the rest of the continuation
  TS_WAIT_ACK = 10,    // the terminal's ACK or NAK to the forwarded reply
};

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

struct TerminalSession {
  static constexpr int kMsgBufBytes = static_cast<int>(rurivo::kMessageBufferBytes);

  // Ends the transaction and the POS request: clears the machine's and the
  // channel's fields and zeroes the message buffer. Leaves m_VanMode,
  // m_MsgLen, the declared lengths and m_WaitStart alone; never touches the
  // VAN connection, the port or the queue.
  void ResetSession();

  // The VAN connection is up: set by the relay when it connected, and by the
  // machine when a relayed message leaves the connection up.
  void MarkVanConnected() { m_VanConnected = 1; }

  // Stores one byte at the end of the message buffer. False, with nothing
  // stored, when the buffer is full: the caller ends the transaction.
  bool StoreByte(std::uint8_t c);

  // True when at least `seconds` have passed since m_WaitStart, counted in
  // unsigned 32-bit milliseconds so the tick counter's wrap does no harm.
  bool SecondsElapsed(platform::IClock& clock, std::uint32_t seconds) const;

  // The four ASCII digits at `offset` read as an unsigned decimal number:
  // blanks skipped, the digits up to the first other character; 0 when none.
  int NumberAt(int offset) const;

  std::int32_t m_TermState = TS_IDLE;
  std::uint8_t m_VanMode = 0;
  std::int32_t m_VanConnected = 0;
  std::int32_t m_SessionStarted = 0;
  std::array<std::uint8_t, kMsgBufBytes> m_MsgBuf{};
  std::int32_t m_MsgLen = 0;
  std::int32_t m_CountedLen = 0;
  std::int32_t m_TailLen = 0;
  std::int32_t m_HeaderLen = 0;
  std::int32_t m_PTransfer = 0;
  std::int32_t m_InDBlock = 0;
  std::int32_t m_WaitArmed = 0;
  std::uint32_t m_WaitStart = 0;
  std::int32_t m_NakCount = 0;
  // Bytes of a "P" transfer counted past the end of the message buffer: the
  // transfer is consumed by its declared length whatever that length is.
  std::int32_t m_PUnstored = 0;

  std::int32_t m_PosActive = 0;
  std::int32_t m_PosStage = POS_WAIT_ACK;
  std::int32_t m_PosKind = kPosPrint;

  // The reply reader's pause after a restarted frame: while it lasts the
  // handler leaves the queue alone, and the main loop goes on serving.
  std::int32_t m_Paused = 0;
  std::uint32_t m_PauseStart = 0;
  std::uint32_t m_PauseMs = 0;
};

}  // namespace varnik

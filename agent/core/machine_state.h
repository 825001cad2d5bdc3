// The transaction machine's part of the terminal session: its state, the
// message it collects and the counts that cut it. Only TerminalMachine
// writes it (and the session's reset, and the relay's notice that the VAN
// connection is up); every other engine reads it through the accessors.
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

class MachineState {
 public:
  static constexpr int kMsgBufBytes = static_cast<int>(rurivo::kMessageBufferBytes);
  using MsgBuf = std::array<std::uint8_t, kMsgBufBytes>;

  MachineState() = default;
  MachineState(const MachineState&) = delete;
  MachineState& operator=(const MachineState&) = delete;

  std::int32_t term_state() const { return m_TermState; }
  std::uint8_t van_mode() const { return m_VanMode; }
  std::int32_t van_connected() const { return m_VanConnected; }
  std::int32_t session_started() const { return m_SessionStarted; }
  const MsgBuf& msg_buf() const { return m_MsgBuf; }
  std::int32_t msg_len() const { return m_MsgLen; }
  std::int32_t counted_len() const { return m_CountedLen; }
  std::int32_t tail_len() const { return m_TailLen; }
  std::int32_t header_len() const { return m_HeaderLen; }
  std::int32_t p_transfer() const { return m_PTransfer; }
  std::int32_t in_d_block() const { return m_InDBlock; }
  std::int32_t wait_armed() const { return m_WaitArmed; }
  std::uint32_t wait_start() const { return m_WaitStart; }
  std::int32_t nak_count() const { return m_NakCount; }
  std::int32_t p_unstored() const { return m_PUnstored; }

  // True when at least `seconds` have passed since m_WaitStart, counted in
  // unsigned 32-bit milliseconds so the tick counter's wrap does no harm.
  bool SecondsElapsed(platform::IClock& clock, std::uint32_t seconds) const;

  // The four ASCII digits at `offset` read as an unsigned decimal number:
  // blanks skipped, the digits up to the first other character; 0 when none.
  int NumberAt(int offset) const;

 private:
  friend class TerminalMachine;    // the owner
  friend class TerminalSession;    // ResetSession, and the relay's notice
  friend class SessionTestSetter;  // the tests' setter (tests/agent/support)

  // The transaction's end, for ResetSession: leaves m_VanMode, m_MsgLen, the
  // declared lengths and m_WaitStart alone.
  void Reset();

  // Stores one byte at the end of the message buffer. False, with nothing
  // stored, when the buffer is full.
  bool StoreByte(std::uint8_t c);

  std::int32_t m_TermState = TS_IDLE;
  std::uint8_t m_VanMode = 0;
  std::int32_t m_VanConnected = 0;
  std::int32_t m_SessionStarted = 0;
  MsgBuf m_MsgBuf{};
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
};

}  // namespace varnik

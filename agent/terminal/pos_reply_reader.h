// The POS reply reader: follows the terminal's answer to a POS request
// (acceptance, refusal, result frame), hands the result to the POS side and
// confirms it to the terminal.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/notifier.h"
#include "terminal/engine_ports.h"
#include "terminal/receive_queue.h"
#include "terminal/terminal_session.h"

namespace varnik {

class PosReplyReader {
 public:
  // The pause after a second STX inside a result frame.
  static constexpr std::uint32_t kRestartPauseMs = 100;

  PosReplyReader(TerminalSession& session, CReceiveQueue& queue, ITerminalWriter& terminal,
                 IPosHandoff& handoff, IAgentFiles& files, platform::IClock& clock,
                 platform::INotifier& notifier);

  // Takes one byte of the terminal's reply. True when the caller must end its
  // batch, so that the bytes not yet taken stay in the queue.
  bool ReadPosReply(std::uint8_t c);

 private:
  bool OnWaitAck(std::uint8_t c);
  bool OnAccepted(std::uint8_t c);
  bool OnCollect(std::uint8_t c);
  bool OnWaitLrc(std::uint8_t c);
  void StartFrame();
  bool Refuse();
  bool HandOverResult();
  void EndRequest();
  // A frame that does not fit the message buffer is dropped like one with a
  // wrong LRC: device and queue emptied, request ended, nothing reported.
  bool DropFrame();

  TerminalSession& s_;
  CReceiveQueue& queue_;
  ITerminalWriter& terminal_;
  IPosHandoff& handoff_;
  IAgentFiles& files_;
  platform::IClock& clock_;
  platform::INotifier& notifier_;
};

}  // namespace varnik

// The agent's door for POS requests: the request intake (WM_COPYDATA) and
// the control message WM_SP_MSG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/agent_files.h"
#include "core/log_writer.h"
#include "core/pos_handoff.h"
#include "core/received_bytes.h"
#include "core/status_notice.h"
#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "engines/pos_reply_reader.h"
#include "rurivo/shared.h"

namespace varnik {

using rurivo::ClassifyRequest;
using rurivo::RequestClass;

class PosChannel {
 public:
  // The refusal of a request that does not fit the working buffers, or
  // whose "AppStatus" = "0" can neither be written nor the status file be
  // taken away.
  static constexpr std::int64_t kRefused = -1;

  // The pending request's state changes through `reader`, which reads its
  // reply; the session is only read (is a network transaction under way).
  PosChannel(const TerminalSession& session, PosReplyReader& reader, IReceivedBytes& queue,
             ITerminalWriter& terminal, IPosHandoff& handoff, IAgentFiles& files);

  // WM_COPYDATA. 0 (the default processing's result), or kRefused for a
  // request above 3,998 bytes, which is not looked at and changes nothing.
  // A request that marks the status file with "AppStatus" = "0" (a card,
  // signature or general request, a direct command) writes that first. When
  // it cannot (a full or read-only disk, something else at the file's
  // place), the file would go on showing the last answer's "1", which a
  // reader would take for this one's: the file is taken away instead, and
  // the request is served through the shared areas, which need no disk.
  // Only when even that fails is the request refused the same way.
  std::int64_t OnCopyData(std::uint64_t wparam, const std::uint8_t* bytes, std::size_t n);
  // WM_SP_MSG. 0, or kRefused for operations 0, 1 and 2 with a byte count
  // above 3,000, and for operations 0 and 1 when "AppStatus" = "0" can be
  // neither written nor taken away, which change nothing (not even the
  // purge).
  std::int64_t OnSpMsg(std::uint64_t wparam, std::int64_t lparam);

  // Where refusals are said (null: nowhere): once when they start, once
  // when a request is taken again.
  void SetLog(ILogWriter* log) { m_Log = log; }
  // Who is told when the status file stops or starts taking the requests'
  // marks (null: nobody).
  void SetStatusNotice(IStatusNotice* notice) { m_Notice = notice; }
  StatusFileState status_file_state() const { return m_StatusState; }

  // Ends the pending request as a cancel does, without writing to the
  // terminal: "CardStatus", "SignStatus" and "AppStatus" say "2" and the
  // session is reset. For a line that is gone.
  void EndAsCancelled();

 private:
  void WriteFramed(std::size_t n);
  void SendControlFrame(const std::array<std::uint8_t, 6>& frame, std::size_t count, std::int32_t kind);
  // Writes "AppStatus" = "0" for a new request, or takes the status file
  // away; false when neither could be done and the request is to be
  // refused.
  bool MarkNewRequest();
  void EnterStatusState(StatusFileState state);

  const TerminalSession& m_S;
  PosReplyReader& m_Reader;
  IReceivedBytes& m_Queue;
  ITerminalWriter& m_Terminal;
  IPosHandoff& m_Handoff;
  IAgentFiles& m_Files;
  std::array<std::uint8_t, rurivo::kRequestBufferBytes> m_Request{};
  std::array<std::uint8_t, rurivo::kMaxSpMsgBytes> m_Control{};
  ILogWriter* m_Log = nullptr;
  IStatusNotice* m_Notice = nullptr;
  StatusFileState m_StatusState = StatusFileState::kWritten;
  std::uint64_t m_Refused = 0;  // requests refused since the last one taken
};

}  // namespace varnik

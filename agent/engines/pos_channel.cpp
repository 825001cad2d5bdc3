#include "engines/pos_channel.h"

#include <cstring>
#include <string>

#include "core/frame.h"

namespace varnik {
namespace {

// The frames of WM_SP_MSG operations 0 and 1, with their LRC.
constexpr std::array<std::uint8_t, 6> ControlFrame(std::uint8_t first, std::uint8_t second) {
  std::array<std::uint8_t, 6> frame{kStx, first, second, kFs, kEtx, 0};
  frame[5] = ComputeLrc(frame.data() + 1, 4);
  return frame;
}
constexpr std::array<std::uint8_t, 6> kCardFrame = ControlFrame('M', 'S');
constexpr std::array<std::uint8_t, 6> kSignFrame = ControlFrame('S', 'C');
static_assert(kCardFrame[5] == 0x01 && kSignFrame[5] == 0x0F);

}  // namespace

PosChannel::PosChannel(const TerminalSession& session, PosReplyReader& reader, IReceivedBytes& queue,
                       ITerminalWriter& terminal, IPosHandoff& handoff, IAgentFiles& files)
    : m_S(session),
      m_Reader(reader),
      m_Queue(queue),
      m_Terminal(terminal),
      m_Handoff(handoff),
      m_Files(files) {}

// The LRC of everything after the first byte goes behind the request; the
// working buffer always has room for it and a NUL.
void PosChannel::WriteFramed(std::size_t n) {
  const std::size_t framed = AppendLrc(m_Request.data(), n, m_Request.size() - 1);
  m_Terminal.Write(m_Request.data(), static_cast<int>(framed));
}

bool PosChannel::MarkNewRequest() {
  if (m_Handoff.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusWritten)) {
    EnterStatusState(StatusFileState::kWritten);
    return true;
  }
  // The file cannot say "0" for this request. Its keys must not say the
  // last answer's "1" either: without the file, a reader of the keys finds
  // none, and the request is served through the shared areas.
  if (m_Handoff.ForgetStatusFile()) {
    EnterStatusState(StatusFileState::kAreasOnly);
    return true;
  }
  ++m_Refused;
  EnterStatusState(StatusFileState::kRefusing);
  return false;
}

// Each change is said once, in the log and to the notice: a POS program that
// tries again and again must not fill the log (and a full disk with it).
void PosChannel::EnterStatusState(StatusFileState state) {
  if (state == m_StatusState) return;
  const StatusFileState before = m_StatusState;
  m_StatusState = state;
  if (m_Log != nullptr) {
    switch (state) {
      case StatusFileState::kWritten:
        m_Log->WriteLog(before == StatusFileState::kRefusing
                            ? "POS requests are taken again, after " + std::to_string(m_Refused) + " refused"
                            : std::string("the status file takes the requests' marks again"));
        break;
      case StatusFileState::kAreasOnly:
        m_Log->WriteLog(
            "\"AppStatus\" = \"0\" could not be written, so the status file was taken away (or is no "
            "file at all): no key of an earlier answer can be read as this request's; requests are "
            "served through the shared areas alone until it can be written");
        break;
      case StatusFileState::kRefusing:
        m_Log->WriteLog(
            "POS request refused (result -1): \"AppStatus\" = \"0\" could not be written and the status file "
            "could not be removed, so it would still show the last answer as this request's; requests are "
            "refused until one of them can be done");
        break;
    }
  }
  if (state != StatusFileState::kRefusing) m_Refused = 0;
  switch (state) {
    case StatusFileState::kWritten: m_Handoff.SetNote({}); break;
    case StatusFileState::kAreasOnly:
      m_Handoff.SetNote(
          "Reqstatus.ini cannot be written (full disk, or no file at its place?): no earlier status is "
          "left in it, and requests are served through the shared areas alone");
      break;
    case StatusFileState::kRefusing:
      m_Handoff.SetNote(
          "Reqstatus.ini can be neither written nor removed (read-only disk?): requests are refused (-1)");
      break;
  }
  if (m_Notice != nullptr) m_Notice->OnStatusFileState(state);
}

std::int64_t PosChannel::OnCopyData(std::uint64_t /*wparam*/, const std::uint8_t* bytes, std::size_t n) {
  // The working buffer holds the request, its LRC and a NUL.
  if (n > rurivo::kMaxRequestBytes || (n > 0 && bytes == nullptr)) return kRefused;
  m_Request.fill(0);
  if (n > 0) std::memcpy(m_Request.data(), bytes, n);

  const RequestClass request_class = ClassifyRequest(m_Request.data(), n);
  // The status first: a request that cannot say "0" never reaches the
  // terminal.
  const bool marked = request_class == RequestClass::kDirectCommand || request_class == RequestClass::kCard ||
                      request_class == RequestClass::kSignature || request_class == RequestClass::kGeneral;
  if (marked && !MarkNewRequest()) return kRefused;
  switch (request_class) {
    case RequestClass::kDirectCommand:
      m_Queue.Clear();
      WriteFramed(n);
      m_Reader.EndRequest();
      m_Handoff.SetFlag(rurivo::kFlagRequestWritten);
      break;
    case RequestClass::kCancel:
      if (m_S.machine().session_started() != 0) break;  // a network transaction is under way
      m_Queue.Clear();
      m_Terminal.Write(&kEot, 1);
      m_Reader.EndRequest();
      break;
    case RequestClass::kCard:
    case RequestClass::kSignature:
    case RequestClass::kGeneral: {
      m_Queue.Clear();
      WriteFramed(n);
      m_Reader.Begin(request_class == RequestClass::kCard        ? kPosCard
                     : request_class == RequestClass::kSignature ? kPosSign
                                                                 : kPosGeneral);
      m_Handoff.SetFlag(rurivo::kFlagRequestWritten);
      break;
    }
    case RequestClass::kUnframed:
      m_Reader.EndRequest();
      m_Queue.Clear();
      if (n > 0) m_Terminal.Write(m_Request.data(), static_cast<int>(n));
      break;
  }
  return 0;
}

// A frame operation is a card or signature request like any other: the flag
// and "AppStatus" say "0" from now ("AppStatus" before anything else, see
// OnSpMsg), so that an earlier answer nobody took never passes for this
// one's.
void PosChannel::SendControlFrame(const std::array<std::uint8_t, 6>& frame, std::size_t count,
                                  std::int32_t kind) {
  m_Control.fill(0);
  std::memcpy(m_Control.data(), frame.data(), frame.size());
  if (count > 0) m_Terminal.Write(m_Control.data(), static_cast<int>(count));
  m_Reader.Begin(kind);
  m_Handoff.SetFlag(rurivo::kFlagRequestWritten);
}

std::int64_t PosChannel::OnSpMsg(std::uint64_t wparam, std::int64_t lparam) {
  const bool frame = lparam == rurivo::kSpSendCardFrame || lparam == rurivo::kSpSendSignFrame;
  const bool counted = frame || lparam == rurivo::kSpSendPrintFile;
  if (counted && wparam > rurivo::kMaxSpMsgBytes) return kRefused;
  if (frame && !MarkNewRequest()) return kRefused;
  const std::size_t count = static_cast<std::size_t>(counted ? wparam : 0);

  // The queue is emptied before anything goes to the terminal and never
  // after: a reply may follow the request's first byte at once.
  m_Reader.Restart();
  m_Terminal.Purge();
  m_Queue.Clear();
  switch (lparam) {
    case rurivo::kSpSendCardFrame: SendControlFrame(kCardFrame, count, kPosCard); break;
    case rurivo::kSpSendSignFrame: SendControlFrame(kSignFrame, count, kPosSign); break;
    case rurivo::kSpSendPrintFile: {
      m_Control.fill(0);
      // A shorter file leaves zero bytes at the end of what is written.
      if (m_Files.ReadPrintFile(m_Control.data(), count) < 0) break;
      if (count > 0) m_Terminal.Write(m_Control.data(), static_cast<int>(count));
      m_Reader.Begin(kPosPrint);
      break;
    }
    case rurivo::kSpCancel:
      m_Terminal.Write(&kEot, 1);
      EndAsCancelled();
      break;
    case rurivo::kSpAnswerTaken: m_Handoff.SetFlag(rurivo::kFlagRequestWritten); break;
    default: break;  // 3, and anything else: only the purge and the clearing
  }
  return 0;
}

void PosChannel::EndAsCancelled() {
  m_Handoff.WriteStatus(rurivo::kCardStatusKey, rurivo::kStatusRefused);
  m_Handoff.WriteStatus(rurivo::kSignStatusKey, rurivo::kStatusRefused);
  m_Handoff.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusRefused);
  m_Reader.EndRequest();
}

}  // namespace varnik

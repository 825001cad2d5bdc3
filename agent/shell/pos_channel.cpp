/*
 * Turns what a POS program asks for into bytes for the terminal and into session state. OnCopyData
 * copies a whole request into m_Request, sorts it by its leading bytes and writes it; OnSpMsg
 * takes a numeric code and builds what it sends in m_Control. Both set the stage, active flag and
 * kind in the shared session and drop queued input around a new exchange. Neither waits here for
 * the terminal's answer.
 */
#include "shell/pos_channel.h"

#include <cstring>

#include "terminal/frame.h"

namespace varnik {
namespace {

// The last byte is the XOR of the four after STX: 4D ^ 53 ^ 1C ^ 03 = 01. Changing a letter means
// changing it too.
constexpr std::uint8_t kCardFrame[6] = {kStx, 'M', 'S', kFs, kEtx, 0x01};
constexpr std::uint8_t kSignFrame[6] = {kStx, 'S', 'C', kFs, kEtx, 0x0F};

}  // namespace

// The order of the tests decides: "D1" is a direct command but "D0" a card request, "C1" a cancel
// but "C0" a card request, and "FS" a cancel although its second letter is S. Bytes beyond the end
// count as 0, so a request that stops after 'D' is a direct command.
RequestClass ClassifyRequest(const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t l1 = n > 1 ? bytes[1] : 0;
  const std::uint8_t l2 = n > 2 ? bytes[2] : 0;
  if (l1 == 'D' && l2 != '0') return RequestClass::kDirectCommand;
  if ((l1 == 'C' && l2 != '0') || l1 == 'F') return RequestClass::kCancel;
  if (l1 == 'M' || l1 == 'B' || l1 == 'C' || l1 == 'D') return RequestClass::kCard;
  if (l2 == 'S' || l1 == 'G') return RequestClass::kSignature;
  if (n > 0 && bytes[0] == kStx && bytes[n - 1] == kEtx) return RequestClass::kGeneral;
  return RequestClass::kUnframed;
}

PosChannel::PosChannel(TerminalSession& session, CReceiveQueue& queue, ITerminalWriter& terminal,
                       IPosHandoff& handoff, IAgentFiles& files)
    : s_(session), queue_(queue), terminal_(terminal), handoff_(handoff), files_(files) {}

// The LRC of everything after the first byte goes behind the request.
void PosChannel::WriteFramed(std::size_t n) {
  // The classes sent through here have at least two bytes, so the LRC covers one byte or more. For
  // n = 5 it covers bytes 1 to 4, lands at index 5, and 6 bytes are written.
  m_Request[n] = ComputeLrc(m_Request.data() + 1, static_cast<int>(n) - 1);
  terminal_.Write(m_Request.data(), static_cast<int>(n + 1));
}

std::int64_t PosChannel::OnCopyData(std::uint64_t /*wparam*/, const std::uint8_t* bytes, std::size_t n) {
  // The working buffer holds the request, its LRC and a NUL.
  if (n > rurivo::kMaxRequestBytes || (n > 0 && bytes == nullptr)) return kRefused;
  m_Request.fill(0);
  if (n > 0) std::memcpy(m_Request.data(), bytes, n);

  const RequestClass request_class = ClassifyRequest(m_Request.data(), n);
  switch (request_class) {
    case RequestClass::kDirectCommand:
      WriteFramed(n);
      s_.m_PosActive = 0;
      s_.ResetSession();
      queue_.Clear();
      handoff_.SetFlag(rurivo::kFlagRequestWritten);
      handoff_.WriteStatus(rurivo::kAppStatusKey, "0");
      break;
    case RequestClass::kCancel:
      // The caller still gets 0, so it cannot tell an ignored cancel from one carried out.
      if (s_.m_SessionStarted != 0) break;  // a network transaction is under way
      terminal_.Write(&kEot, 1);
      queue_.Clear();
      s_.m_PosActive = 0;
      s_.ResetSession();
      break;
    case RequestClass::kCard:
    case RequestClass::kSignature:
    case RequestClass::kGeneral: {
      s_.m_PosStage = POS_WAIT_ACK;
      WriteFramed(n);
      s_.m_PosActive = 1;
      s_.m_PosKind = request_class == RequestClass::kCard        ? kPosCard
                     : request_class == RequestClass::kSignature ? kPosSign
                                                                 : kPosGeneral;
      queue_.Clear();
      handoff_.SetFlag(rurivo::kFlagRequestWritten);
      handoff_.WriteStatus(rurivo::kAppStatusKey, "0");
      break;
    }
    case RequestClass::kUnframed:
      s_.m_PosStage = POS_WAIT_ACK;
      s_.m_PosActive = 0;
      s_.ResetSession();
      // Sent as it came, without an LRC.
      if (n > 0) terminal_.Write(m_Request.data(), static_cast<int>(n));
      queue_.Clear();
      break;
  }
  return 0;
}

void PosChannel::SendControlFrame(const std::uint8_t (&frame)[6], std::size_t count, std::int32_t kind) {
  m_Control.fill(0);
  std::memcpy(m_Control.data(), frame, sizeof frame);
  // The count comes from the caller, not from the frame: 6 sends it whole, 4 cuts it short, and 8
  // adds two of the zero bytes filled in above.
  if (count > 0) terminal_.Write(m_Control.data(), static_cast<int>(count));
  s_.m_PosActive = 1;
  s_.m_PosKind = kind;
}

std::int64_t PosChannel::OnSpMsg(std::uint64_t wparam, std::int64_t lparam) {
  // Only these three codes carry a byte count in wparam; for the others it is ignored. Too large a
  // count is refused before the stage, the line or the queue is touched.
  const bool counted = lparam == rurivo::kSpSendCardFrame || lparam == rurivo::kSpSendSignFrame ||
                       lparam == rurivo::kSpSendPrintFile;
  if (counted && wparam > rurivo::kMaxSpMsgBytes) return kRefused;
  const std::size_t count = static_cast<std::size_t>(counted ? wparam : 0);

  s_.m_PosStage = POS_WAIT_ACK;
  terminal_.Purge();
  queue_.Clear();
  switch (lparam) {
    case rurivo::kSpSendCardFrame:
      SendControlFrame(kCardFrame, count, kPosCard);
      break;
    case rurivo::kSpSendSignFrame:
      SendControlFrame(kSignFrame, count, kPosSign);
      break;
    case rurivo::kSpSendPrintFile: {
      // Clears what an earlier frame or file left in the shared buffer. If the read then fails,
      // nothing is written and the active flag and kind keep their old values.
      m_Control.fill(0);
      // A shorter file leaves zero bytes at the end of what is written.
      if (files_.ReadPrintFile(m_Control.data(), count) < 0) break;
      if (count > 0) terminal_.Write(m_Control.data(), static_cast<int>(count));
      s_.m_PosActive = 1;
      s_.m_PosKind = kPosPrint;
      break;
    }
    // Unlike the cancel in OnCopyData, this one does not look at m_SessionStarted, so it also
    // resets a session with a network transaction under way.
    case rurivo::kSpCancel:
      s_.m_PosActive = 0;
      s_.m_PosKind = kPosPrint;
      terminal_.Write(&kEot, 1);
      queue_.Clear();
      handoff_.WriteStatus(rurivo::kCardStatusKey, "2");
      handoff_.WriteStatus(rurivo::kSignStatusKey, "2");
      handoff_.WriteStatus(rurivo::kAppStatusKey, "2");
      s_.ResetSession();
      break;
    case rurivo::kSpAnswerTaken:
      handoff_.SetFlag(rurivo::kFlagRequestWritten);
      break;
    default:
      break;  // 3, and anything else: only the purge and the clearing
  }
  queue_.Clear();
  return 0;
}

}  // namespace varnik

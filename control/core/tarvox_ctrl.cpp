#include "core/tarvox_ctrl.h"

#include <cstring>
#include <random>

#include "core/area_text.h"
#include "texts/tarvox_texts.h"

namespace tarvox {
namespace {

constexpr std::string_view kAgent = rurivo::kAgentWindowTitle;
constexpr char kSpace = ' ';

// A request ends at its first zero byte.
std::size_t TextLength(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text.size() : zero;
}

// Card and signature answers are not given back by ReqLastData.
bool IsCardOrSignatureLetter(char c) { return c == 'B' || c == 'C' || c == 'D' || c == 'G'; }

// A token no other control on this PC is likely to hold, now or later: the
// status file outlives controls and processes, so a counter would repeat.
std::string NewAskerToken() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string token(kAskerTokenChars, '0');
  for (char& c : token) c = kHex[digit(source)];
  return token;
}

}  // namespace

std::string BlankAnswer() { return std::string(kLastDataAnswerChars, kSpace); }

std::string NoHistoryAnswer() {
  std::string answer(kLastDataAnswerChars, kSpace);
  const std::size_t word = std::strlen(text::kNoHistory);
  answer.replace(kNoHistoryOffset, word, text::kNoHistory, word);
  return answer;
}

CTarvoxCtrl::CTarvoxCtrl(TarvoxModule& module, const TarvoxServices& services, const ControlSite& site)
    : m_Module(module),
      m_Services(services),
      m_Site(site),
      m_hMapDouble(services.areas.NewView()),
      m_hMapInt(services.areas.NewView()),
      m_AskerToken(NewAskerToken()) {
  m_Module.Constructed(*this);
}

CTarvoxCtrl::~CTarvoxCtrl() {
  CloseAreas();
  m_Module.Destroyed(*this);
}

std::int32_t CTarvoxCtrl::ReqVan(std::string_view send_buf) {
  const bool agent_found = m_Services.window.Find(kAgent);

  // The copy is filled with zero bytes first, so positions past the
  // request read as 0x00. A request longer than the copy holds is looked at
  // only for its first character.
  const std::size_t length = TextLength(send_buf);
  const bool fits = length <= kMaxRequestChars;
  m_Request.fill(0);
  if (length > 0) std::memcpy(m_Request.data(), send_buf.data(), fits ? length : 1);
  const FrameForm form = FormOf(m_Request, fits ? length : 1);
  if (form == FrameForm::kNone) {
    m_Site.trace.Trace(kTraceRequestError, "Format");
    return kReqVanRefused;
  }
  // A request whose copy or frame does not fit is refused whole, its first
  // character a command letter or not: nothing is sent or written.
  const std::size_t frame_length = fits ? BuildFrame(form, m_Request, length, m_Frame) : 0;
  if (frame_length == 0) {
    m_Site.trace.Trace(kTraceRequestError, "Length");
    return kReqVanRefused;
  }

  if (!agent_found) return kReqVanNoAgent;
  // "AppStatus" says "0" before the frame is handed over, not after: once
  // the agent has the frame it may get the terminal's answer and write "1"
  // before the hand-over returns here, and a "0" written then would wipe
  // out that answer's "1".
  // The same holds for the asker's token: the answer may be polled before
  // the hand-over returns.
  m_Services.status.Write(rurivo::kStatusSection, rurivo::kAppStatusKey, rurivo::kStatusWritten);
  m_Services.status.Write(rurivo::kStatusSection, kAskerKey, m_AskerToken);
  // A window that went away in between, or a message it never took, is no
  // hand-over: no polling restarted.
  if (!m_Services.window.SendCopyData(kAgent, frame_length, 0, m_Frame.data(), frame_length)) {
    return kReqVanNoAgent;
  }
  m_Asked = true;
  // A new request ends the suspension after the last answer. The "0" above
  // ends it at the next tick as well, but only if that tick still finds the
  // "0": a terminal that answers within one period has turned it into "1"
  // by then, and the suspended control would never deliver that answer.
  m_BReqCat = 0;
  m_Site.trace.Trace(kTraceInit,
                     std::string_view(reinterpret_cast<const char*>(m_Frame.data()), frame_length));
  StartPolling(0);
  return kReqVanSent;
}

std::string CTarvoxCtrl::ReqLastData() {
  // The last answer on this PC is another control's (or another page's)
  // unless this control sent the last request.
  if (!m_Asked || !IsLastAsker()) return NoHistoryAnswer();
  if (m_BReqCat != 0 && m_bDoubleOpen != 0) {
    std::array<char, kAnswerBufferBytes> text{};
    const std::size_t n =
        CopyAreaText(m_pViewDouble, m_hMapDouble->size(), kAnswerBufferBytes - 1, text.data());
    if (n > 0 && IsCardOrSignatureLetter(text[0])) return BlankAnswer();
    const std::string_view answer(text.data(), n);
    m_Site.trace.Trace(kTraceAreaRead, answer);
    return std::string(answer);
  }
  std::array<char, kAnswerFileBytes + 1> content{};
  const long n = m_Services.files.ReadPrefix(m_Services.answer_file, content.data(), kAnswerFileBytes);
  if (n < 0) return NoHistoryAnswer();
  if (IsCardOrSignatureLetter(content[0])) return BlankAnswer();
  const std::string_view answer(content.data(),
                                TextLength(std::string_view(content.data(), static_cast<std::size_t>(n))));
  m_Site.trace.Trace(kTraceFileRead, answer);
  return std::string(answer);
}

int CTarvoxCtrl::StartPolling(int notify) {
  if (m_bTimerStarted == 0) {
    m_Site.window.SetTimer(kPollTimerId, kPollPeriodMs);
    m_bTimerStarted = 1;
  }
  CloseAreas();

  if (m_hMapDouble->Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize) != IAreaView::OpenResult::kOk) {
    m_hMapDouble->Close();
    return 0;
  }
  m_pViewDouble = m_hMapDouble->view();
  m_bDoubleOpen = 1;

  switch (m_hMapInt->Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize)) {
    case IAreaView::OpenResult::kOk: break;
    case IAreaView::OpenResult::kOpenFailed:
      m_hMapInt->Close();
      m_Site.box.Show(kFlagAreaOpenFailed);
      return 0;
    case IAreaView::OpenResult::kMapFailed:
      m_hMapInt->Close();
      m_Site.box.Show(kFlagAreaMapFailed);
      return 0;
  }
  m_pViewInt = m_hMapInt->view();
  m_bIntOpen = 1;

  if (notify == 1) SendAnswerTaken();
  return 1;
}

int CTarvoxCtrl::OnCreate() {
  m_bTimerStarted = 0;
  CloseAreas();
  m_Services.status.Write(rurivo::kStatusSection, rurivo::kAppStatusKey, rurivo::kStatusWritten);
  StartPolling(1);
  return 0;
}

void CTarvoxCtrl::OnDestroy() {
  CloseAreas();
  m_Site.window.KillTimer(kPollTimerId);
  m_bTimerStarted = 0;
}

void CTarvoxCtrl::OnTimer(unsigned /*id*/) {
  int flag = 0;
  const bool agent_found = m_Services.window.Find(kAgent);

  if (m_bIntOpen != 0) {
    if (!agent_found) {
      CloseAreas();
    } else if (!AreasCurrent()) {
      // The agent ended and came back between two ticks: the views show
      // its old areas, whose flag would never change again (or still say
      // "1" for an answer long taken). Open the new ones.
      CloseAreas();
      StartPolling(0);
    } else {
      flag = FlagValue(m_pViewInt, m_hMapInt->size());
    }
  } else if (agent_found) {
    StartPolling(0);
  } else {
    m_BReqCat = 0;
  }

  if (m_BReqCat != 0) {
    if (AppStatusFirst() != '0') return;
    m_BReqCat = 0;
    m_Site.trace.Trace(kTraceResumed, "start");
  }

  if (flag == 1) {
    const std::string_view text = TakeAnswerText();
    SendAnswerTaken();
    m_BReqCat = 1;
    m_Site.trace.Trace(kTraceAcknowledged, "start");
    // Every control acknowledges, so the agent's hand-over completes even
    // when the asker is gone; only the asker fires the answer.
    if (DeliverIfOwn(text)) m_Site.trace.Trace(kTraceAcknowledged, text);
    m_Services.sleeper.Sleep(kDeliveryPauseMs);
    return;
  }

  // An answer whose flag this control never saw "1" (another control took
  // it first) is delivered once through the status key. Without the answer
  // area there is no text to deliver: the control waits, not suspended,
  // until a later tick has the area open again.
  if (AppStatusFirst() == '1' && m_bDoubleOpen != 0) {
    m_BReqCat = 1;
    const std::string_view text = TakeAnswerText();
    if (DeliverIfOwn(text)) m_Site.trace.Trace(kTraceStatusAnswer, text);
  }
}

void CTarvoxCtrl::FireRecvData(std::string_view recv_data) { m_Site.events.FireRecvData(recv_data); }

void CTarvoxCtrl::CloseDouble() {
  m_hMapDouble->Close();
  m_pViewDouble = nullptr;
  m_bDoubleOpen = 0;
}

void CTarvoxCtrl::CloseInt() {
  m_hMapInt->Close();
  m_pViewInt = nullptr;
  m_bIntOpen = 0;
}

void CTarvoxCtrl::CloseAreas() {
  CloseDouble();
  CloseInt();
}

bool CTarvoxCtrl::AreasCurrent() const {
  return m_hMapInt->IsCurrent() && (m_bDoubleOpen == 0 || m_hMapDouble->IsCurrent());
}

char CTarvoxCtrl::AppStatusFirst() {
  std::array<char, kStatusBufferBytes> value{};
  m_Services.status.Read(rurivo::kStatusSection, rurivo::kAppStatusKey, "", value.data(), value.size());
  return value[0];
}

std::string_view CTarvoxCtrl::TakeAnswerText() {
  m_Answer.fill(0);
  if (m_bDoubleOpen == 0) return {};
  const std::size_t copied =
      CopyAreaText(m_pViewDouble, m_hMapDouble->size(), kAnswerBufferBytes - 1, m_Answer.data());
  // Characters 1 to 4 (past the command letter) give the body's length.
  const auto declared = static_cast<std::size_t>(LeadingNumber(&m_Answer[1], 4));
  std::size_t end = declared <= kMaxAnswerChars ? 5 + declared : kMaxAnswerChars;
  if (end > copied) end = copied;
  m_Answer[end] = 0;
  return {m_Answer.data(), end};
}

void CTarvoxCtrl::SendAnswerTaken() {
  if (m_Services.window.Find(kAgent)) {
    m_Services.window.SendSpMsg(kAgent, 0, rurivo::kSpAnswerTaken);
  }
}

bool CTarvoxCtrl::IsLastAsker() {
  std::array<char, kStatusBufferBytes> value{};
  const std::size_t n =
      m_Services.status.Read(rurivo::kStatusSection, kAskerKey, "", value.data(), value.size());
  return std::string_view(value.data(), n) == m_AskerToken;
}

bool CTarvoxCtrl::DeliverIfOwn(std::string_view text) {
  // The answer is fired on this control itself, never through another
  // control of the page: two controls on a page each get their own.
  if (!m_Asked || !IsLastAsker()) return false;
  FireRecvData(text);
  return true;
}

}  // namespace tarvox

// CTarvoxCtrl, the browser control's working core: ReqVan frames a request
// and hands it to the agent's window; a 200 ms timer then watches the
// agent's flag and answer areas and the status key "AppStatus", and fires
// OnRecvData with the answer; ReqLastData gives the last answer on demand.
// An answer belongs to the control that sent the request it answers (the
// last request sent on this PC): only that control fires it, and only
// it is given the last answer. Which control sent last is kept PC-wide in
// the status file under "TarvoxAsker", a random token per control.
// All texts are CP949 bytes; the binding converts them at its boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/request_frame.h"
#include "core/tarvox_module.h"
#include "core/tarvox_ports.h"
#include "rurivo/shared.h"

namespace tarvox {

// ReqVan's results.
inline constexpr std::int32_t kReqVanSent = 1;
inline constexpr std::int32_t kReqVanNoAgent = 0;
inline constexpr std::int32_t kReqVanRefused = -1;

// The timer that drives the polling, on the control's own window.
inline constexpr unsigned kPollTimerId = 1;
inline constexpr unsigned kPollPeriodMs = 200;
// The pause after an answer was handed to the page.
inline constexpr unsigned kDeliveryPauseMs = 100;

// The answer text: 3,000-byte buffer, at most 2,999 bytes of the area.
inline constexpr std::size_t kAnswerBufferBytes = 3000;
// An answer ends after 5 + its length field, or after this many characters.
inline constexpr std::size_t kMaxAnswerChars = 2096;
// The answer file is read up to this many bytes.
inline constexpr std::size_t kAnswerFileBytes = 2100;
// "AppStatus" is read into a buffer of this size.
inline constexpr std::size_t kStatusBufferBytes = 64;
// The blank and the no-history answers of ReqLastData.
inline constexpr std::size_t kLastDataAnswerChars = 225;
inline constexpr std::size_t kNoHistoryOffset = 166;

// The message boxes of the flag area.
// The status file's key naming the control that sent the last request.
inline constexpr char kAskerKey[] = "TarvoxAsker";
// A control's token: 16 hexadecimal digits.
inline constexpr std::size_t kAskerTokenChars = 16;

inline constexpr char kFlagAreaOpenFailed[] = "hFileMapInt Open Failure";
inline constexpr char kFlagAreaMapFailed[] = "lpMapFile Open Failure";

// The trace points' labels.
inline constexpr char kTraceInit[] = "INIT : ";
inline constexpr char kTraceRequestError[] = "REQ ERROR: ";
inline constexpr char kTraceAreaRead[] = "lpMapFile READ : ";
inline constexpr char kTraceFileRead[] = "lumo_app.txt READ: ";
inline constexpr char kTraceResumed[] = "bReqCat = FALSE : ";
inline constexpr char kTraceAcknowledged[] = "WM_SP_MSG : ";
inline constexpr char kTraceStatusAnswer[] = "AppStatus : ";

// The blank answer (225 spaces) and the no-history answer (166 spaces, the
// no-history word, then spaces to 225 bytes).
std::string BlankAnswer();
std::string NoHistoryAnswer();

class CTarvoxCtrl {
 public:
  // Becomes the module's control that events go through.
  CTarvoxCtrl(TarvoxModule& module, const TarvoxServices& services, const ControlSite& site);
  ~CTarvoxCtrl();
  CTarvoxCtrl(const CTarvoxCtrl&) = delete;
  CTarvoxCtrl& operator=(const CTarvoxCtrl&) = delete;

  // Frames `send_buf` (CP949; it ends at its first zero byte, as the 8-bit
  // string the control receives does) and hands it to the agent's window:
  // kReqVanSent, kReqVanNoAgent (no window, or the frame did not reach it:
  // nothing written), or kReqVanRefused (the first character is no command
  // letter, or the request or its frame does not fit: nothing sent or
  // written).
  std::int32_t ReqVan(std::string_view send_buf);

  // The last answer (CP949): from the answer area while an answer is
  // handed over, else from the answer file; the blank answer for a card or
  // signature answer, the no-history answer without a file, and also to a
  // control that has sent no request since it was created or whose request
  // is no longer the last one sent on this PC (the answer is another's).
  std::string ReqLastData();

  // Sets the timer once, opens both areas anew and, with `notify` 1, sends
  // WM_SP_MSG 5. 1 when both areas are open, 0 when one failed.
  int StartPolling(int notify);

  // The window's creation (after the framework's own succeeded) and
  // destruction.
  int OnCreate();
  void OnDestroy();
  // A timer message of the control's window.
  void OnTimer(unsigned id);

  // Fires OnRecvData on this control (FireEvent).
  void FireRecvData(std::string_view recv_data);

  // This control's token in the status file.
  const std::string& asker_token() const { return m_AskerToken; }

  // What the tests look at.
  bool timer_started() const { return m_bTimerStarted != 0; }
  bool req_cat() const { return m_BReqCat != 0; }
  bool double_open() const { return m_bDoubleOpen != 0; }
  bool int_open() const { return m_bIntOpen != 0; }

 private:
  void CloseDouble();
  void CloseInt();
  void CloseAreas();
  // Whether the open areas still show the agent's own.
  bool AreasCurrent() const;
  // The first character of "AppStatus" (0 when it is empty or missing).
  char AppStatusFirst();
  // Copies the answer area's text and cuts it by its length rule.
  std::string_view TakeAnswerText();
  void SendAnswerTaken();
  // Whether the status file names this control as the last to send.
  bool IsLastAsker();
  // Fires the answer when it answers this control's request; whether it
  // fired. Each answer is found once (the suspension that follows it).
  bool DeliverIfOwn(std::string_view text);

  TarvoxModule& m_Module;
  TarvoxServices m_Services;
  ControlSite m_Site;

  std::unique_ptr<IAreaView> m_hMapDouble;
  std::unique_ptr<IAreaView> m_hMapInt;
  const unsigned char* m_pViewDouble = nullptr;
  const unsigned char* m_pViewInt = nullptr;
  std::int32_t m_bDoubleOpen = 0;
  std::int32_t m_bIntOpen = 0;
  std::int32_t m_bTimerStarted = 0;
  std::int32_t m_BReqCat = 0;
  // A request was handed to the agent since creation.
  bool m_Asked = false;
  std::string m_AskerToken;

  RequestBuffer m_Request{};
  FrameBuffer m_Frame{};
  std::array<char, kAnswerBufferBytes> m_Answer{};
};

}  // namespace tarvox

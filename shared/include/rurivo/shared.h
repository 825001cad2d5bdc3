// Constants that the agent (Varnik), the browser control (Tarvox), the
// signature library (Quillo) and the POS-side tools agree on. Header only:
// include it from C++ and link nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rurivo {

// ---- Install folder ---------------------------------------------------------
// The Windows build installs into "C:\Program Files\<company>\RURIVO_D1"; on
// Linux the folder is /opt/rurivo_d1. The environment variable overrides it for
// every deliverable and tool, which is how tests and the demo use a private
// folder of their own.
inline constexpr const char kInstallFolderLinux[] = "/opt/rurivo_d1";
inline constexpr const char kInstallFolderEnv[] = "RURIVO_D1_DIR";

// The system registry file that stands in for the Windows registry on Linux.
inline constexpr const char kRegistryFileLinux[] = "/etc/rurivo_d1/registry.ini";
inline constexpr const char kRegistryFileEnv[] = "RURIVO_D1_REGISTRY";

// Put in front of the shared-memory names, so that agents started side by side
// in tests do not meet. Empty (unset) in production.
inline constexpr const char kNamespaceEnv[] = "RURIVO_D1_NAMESPACE";

// ---- Files in the install folder -------------------------------------------
inline constexpr const char kSettingsFileName[] = "lumocfg.ini";
inline constexpr const char kStatusFileName[] = "Reqstatus.ini";
inline constexpr const char kPrintFileName[] = "printdata.txt";
inline constexpr const char kCardResultFileName[] = "CardData.txt";
inline constexpr const char kSignResultFileName[] = "SignData.txt";
inline constexpr const char kSignatureBitmapFileName[] = "SignBmp.bmp";
inline constexpr const char kCertificateFileName[] = "server2.pem";
inline constexpr const char kTrustedCaFileName[] = "ca.pem";
inline constexpr const char kSignatureConfigFileName[] = "Quillo.ini";
inline constexpr const char kLogFolderName[] = "log";

// ---- Shared areas -----------------------------------------------------------
inline constexpr const char kAnswerAreaName[] = "MemMapDouble2";
inline constexpr std::size_t kAnswerAreaSize = 3000;
inline constexpr const char kFlagAreaName[] = "MemMapInt";
inline constexpr std::size_t kFlagAreaSize = 1024;

// Values of the flag area: one digit and a NUL.
inline constexpr char kFlagRequestWritten = '0';
inline constexpr char kFlagAnswerReady = '1';
inline constexpr char kFlagAccepted = '2';
// Behind the digit and its NUL, a line of text for people: what keeps the
// agent from doing its whole work (a status file it cannot write), empty
// while nothing does. Readers of the flag read only the digit.
inline constexpr std::size_t kFlagAreaNoteOffset = 64;
inline constexpr std::size_t kFlagAreaNoteBytes = 256;  // with its NUL

// ---- Status file ------------------------------------------------------------
inline constexpr const char kStatusSection[] = "LUMOCHK";
inline constexpr const char kAppStatusKey[] = "AppStatus";
inline constexpr const char kCardStatusKey[] = "CardStatus";
inline constexpr const char kSignStatusKey[] = "SignStatus";

// Values of the status keys.
inline constexpr const char kStatusWritten[] = "0";   // a request went to the terminal
inline constexpr const char kStatusAnswered[] = "1";  // its answer is complete
inline constexpr const char kStatusRefused[] = "2";   // refused, cancelled or ended

// ---- The agent's window -----------------------------------------------------
inline constexpr const char kAgentWindowTitle[] = "Varnik";
// Linux: the window is a SOCK_SEQPACKET socket of this name in
// $XDG_RUNTIME_DIR, or in /tmp/varnik-<uid> when that is unset.
inline constexpr const char kAgentSocketName[] = "Varnik";
inline constexpr const char kRuntimeDirEnv[] = "XDG_RUNTIME_DIR";

// ---- Window messages --------------------------------------------------------
inline constexpr std::uint32_t kWmCommand = 0x0111;
inline constexpr std::uint32_t kWmCopyData = 0x004A;
inline constexpr std::uint32_t kWmUser = 0x0400;
inline constexpr std::uint32_t kWmTerminalData = kWmUser + 1;  // watch thread -> view
inline constexpr std::uint32_t kWmTrayNotify = kWmUser + 10;   // tray icon -> frame
inline constexpr std::uint32_t kWmSpMsg = kWmUser + 100;       // POS control message (0x0464)

// WM_SP_MSG operations (lParam).
enum SpMsgOperation : std::int64_t {
  kSpSendCardFrame = 0,
  kSpSendSignFrame = 1,
  kSpSendPrintFile = 2,
  kSpNothing = 3,
  kSpCancel = 4,
  kSpAnswerTaken = 5,
};

// WM_COMMAND identifiers the agent serves.
inline constexpr std::uint32_t kCmdPortInit = 1000;
inline constexpr std::uint32_t kCmdPortSetting = 32771;
inline constexpr std::uint32_t kCmdConfigure = 32772;
inline constexpr std::uint32_t kCmdAbout = 57664;
inline constexpr std::uint32_t kCmdExit = 57665;

// ---- Limits -----------------------------------------------------------------
inline constexpr std::size_t kMaxRequestBytes = 3998;  // WM_COPYDATA request
inline constexpr std::size_t kRequestBufferBytes = 4000;
inline constexpr std::size_t kMaxSpMsgBytes = 3000;       // WM_SP_MSG byte count
inline constexpr std::size_t kMessageBufferBytes = 3000;  // terminal message buffer

// ---- Request classes ------------------------------------------------------
// A WM_COPYDATA request is classified by its command letters (the bytes at
// offsets 1 and 2), the first rule that fits winning. The agent acts on the
// class; a POS program uses it to know whether an answer will come.
enum class RequestClass { kDirectCommand, kCancel, kCard, kSignature, kGeneral, kUnframed };

// Bytes past the end read as zero, as in the agent's cleared working buffer.
constexpr RequestClass ClassifyRequest(const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t l1 = n > 1 ? bytes[1] : 0;
  const std::uint8_t l2 = n > 2 ? bytes[2] : 0;
  if (l1 == 'D' && l2 != '0') return RequestClass::kDirectCommand;
  if ((l1 == 'C' && l2 != '0') || l1 == 'F') return RequestClass::kCancel;
  if (l1 == 'M' || l1 == 'B' || l1 == 'C' || l1 == 'D') return RequestClass::kCard;
  if (l2 == 'S' || l1 == 'G') return RequestClass::kSignature;
  if (n > 0 && bytes[0] == 0x02 && bytes[n - 1] == 0x03) return RequestClass::kGeneral;
  return RequestClass::kUnframed;
}

// Card, signature and general requests are answered in the areas; the
// others (direct commands, cancels, unframed bytes) never are.
constexpr bool RequestGetsAnswer(RequestClass request_class) {
  return request_class == RequestClass::kCard || request_class == RequestClass::kSignature ||
         request_class == RequestClass::kGeneral;
}

// ---- Window protocol on Linux ----------------------------------------------
// One SOCK_SEQPACKET packet per window message, little-endian:
//   0 u32 message, 4 u32 reserved (0), 8 u64 wParam, 16 i64 lParam,
//   24 u64 dwData, 32 u32 cbData, 36 cbData bytes.
// The reply is one packet of 8 bytes: the result as a signed 64-bit integer.
inline constexpr std::size_t kPacketHeaderBytes = 36;
inline constexpr std::size_t kMaxPacketBytes = kPacketHeaderBytes + kMaxRequestBytes;
inline constexpr std::size_t kReplyPacketBytes = 8;
inline constexpr std::int64_t kPacketRefused = -1;

}  // namespace rurivo

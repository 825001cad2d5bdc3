// The simulated VAN server's scenario: connections one after another, each an
// `accept` followed by the steps played on it. One step per line, or several
// on a line separated by ';' outside quotes; '#' starts a comment line.
//
//   accept N|E|TLS [cert=F] [key=F] [ca=F] [handshake=fail]
//                       take the agent's next connection in that mode (S: TLS too)
//   greet BYTES         the greeting; in E and TLS it also sets the session key
//                       the way the agent takes it (bytes 2.. up to a zero, 16 at most)
//   expect [BYTES]      one message of the agent, decrypted in E and TLS; when
//                       BYTES are given the plaintext must equal them. In E the
//                       receipt is then confirmed as `confirm` says.
//   confirm auto|none|BYTES
//                       receipt confirmation of the later expects (E only); auto,
//                       the default: a lone ACK unless the code is NI, SC or CU
//   expect-text [BYTES] one text in the clear (the batch ending with ACK or NAK)
//   expect-text-end BYTES  the same, the text having to end with BYTES
//   expect-close        the agent must close the connection
//   reply BYTES         send BYTES SEED-encrypted (E, TLS; no prefix) or as they are (N)
//   reply-partial N BYTES  the first N bytes of what `reply BYTES` sends
//   reply-lead X BYTES  `reply`, with BYTES holding one `pick`: two characters
//                       chosen so that the ciphertext starts with the byte X
//   send BYTES          send the bytes as they are
//   drip MS BYTES       send the bytes one at a time, MS milliseconds apart (a slow
//                       server); in TLS the bytes of their one record on the wire
//   sleep MS | stall S  wait without reading
//   timeout MS          time limit of the reads from here on (default 30000)
//   close | abort       close the connection: orderly, or at once with a reset
//
// BYTES: items separated by blanks, concatenated: "escaped text", hex digits
// (02, 024D53), a control name (NUL STX ETX EOT ENQ ACK LF CR DLE NAK FS) or
// rand:N (N pseudo-random bytes). Any item may end in *N to repeat it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vansim {

using Bytes = std::vector<std::uint8_t>;

enum class Mode { kPlain, kSeed, kTls };  // the agent's "N", "E" and TLS modes

enum class StepKind {
  kGreet,
  kExpect,
  kConfirm,
  kExpectText,
  kExpectClose,
  kReply,
  kReplyPartial,
  kReplyLead,
  kSend,
  kDrip,
  kSleep,
  kTimeout,
  kClose,
  kAbort,
};

enum class ConfirmRule { kAuto, kNone, kBytes };

struct Step {
  StepKind kind = StepKind::kSend;
  Bytes bytes;
  bool has_bytes = false;                    // expect / expect-text: content given
  bool suffix_only = false;                  // expect-text-end: the text's end
  ConfirmRule confirm = ConfirmRule::kAuto;  // confirm
  long number = 0;                           // milliseconds, the partial length, or the drip's gap
  std::uint8_t lead = 0;                     // reply-lead: wanted first byte
  std::size_t pick_at = 0;                   // reply-lead: offset of the chosen pair
  int line = 0;
  std::string source;  // the step as written, for the trace
};

struct Connection {
  Mode mode = Mode::kPlain;
  std::string cert, key, ca;     // TLS: empty means the command line's
  bool handshake_fails = false;  // TLS: the handshake is expected to fail
  int line = 0;
  std::vector<Step> steps;
};

// Longest byte string a step may hold.
inline constexpr std::size_t kMaxStepBytes = 65536;

// Parses a scenario; false with `error` ("line 3: ...") on a bad step. Every
// check that can be made before the agent connects is made here.
bool ParseScript(const std::string& text, std::vector<Connection>& connections, std::string& error);

// Parses BYTES as the steps take them. `pick_at`, when not null, allows one
// `pick` item (two placeholder bytes) and receives its offset.
bool ParseBytes(const std::string& text, Bytes& out, std::string& error, std::size_t* pick_at = nullptr);

const char* ModeName(Mode mode);

}  // namespace vansim

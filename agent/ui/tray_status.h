// What the tray tells the user about the terminal: the tip (the edition name
// kTrayTip and, on a second line, the state of the search for the
// terminal) and a balloon when a search starts and ends, so
// that nobody wonders whether the agent hangs while it probes the ports.
#pragma once

#include "platform/tray.h"
#include "ui/text_fit.h"

namespace varnik {

enum class TerminalStatus {
  kUnknown,         // nothing said yet: the tip is the edition name alone
  kSearching,       // the ports are being probed
  kFound,           // the terminal answered on the port
  kConfiguredOpen,  // nobody answered; the configured port was opened
  kNoPort,          // nobody answered and no port could be opened
  kNotConfigured,   // no port is configured: nothing was looked for
};

using TrayTipText = FixedText<platform::kTrayTipBytes>;

// The tip for `status`; `port` is the port number it names (found or
// configured). Always within the tip's 63 bytes.
TrayTipText TrayTip(TerminalStatus status, int port);

struct TrayBalloon {
  FixedText<192> text;
  unsigned milliseconds = 0;  // 0: no balloon for this status
};

// The balloon for `status`. A search's balloon lasts as long as the longest
// probe (nine silent ports), the others a few seconds.
TrayBalloon TrayBalloonFor(TerminalStatus status, int port);

inline constexpr unsigned kSearchBalloonMs = 30000;
inline constexpr unsigned kFoundBalloonMs = 5000;
inline constexpr unsigned kTroubleBalloonMs = 10000;

}  // namespace varnik

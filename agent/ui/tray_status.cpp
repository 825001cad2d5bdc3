#include "ui/tray_status.h"

#include <cstdio>

#include "texts/varnik_texts.h"

namespace varnik {
namespace {

struct PortName {
  char text[16] = {};
};

PortName NameOf(int port) {
  PortName name;
  std::snprintf(name.text, sizeof name.text, "COM%d", port);
  return name;
}

}  // namespace

TrayTipText TrayTip(TerminalStatus status, int port) {
  TrayTipText tip;
  tip.Append(text::kTrayTip);
  if (status == TerminalStatus::kUnknown) return tip;
  tip.Append("\n");
  switch (status) {
    case TerminalStatus::kSearching: tip.Append(text::kTipSearching); break;
    case TerminalStatus::kFound: tip.AppendFormatted(text::kTipFound, NameOf(port).text); break;
    case TerminalStatus::kConfiguredOpen:
      tip.AppendFormatted(text::kTipConfiguredOpen, NameOf(port).text);
      break;
    case TerminalStatus::kNoPort: tip.Append(text::kTipNoPort); break;
    case TerminalStatus::kNotConfigured: tip.Append(text::kTipNotConfigured); break;
    case TerminalStatus::kUnknown: break;
  }
  return tip;
}

TrayBalloon TrayBalloonFor(TerminalStatus status, int port) {
  TrayBalloon balloon;
  switch (status) {
    case TerminalStatus::kSearching:
      balloon.text.Append(text::kBalloonSearching);
      balloon.milliseconds = kSearchBalloonMs;
      break;
    case TerminalStatus::kFound:
      balloon.text.AppendFormatted(text::kBalloonFound, NameOf(port).text);
      balloon.milliseconds = kFoundBalloonMs;
      break;
    case TerminalStatus::kConfiguredOpen:
      balloon.text.AppendFormatted(text::kBalloonConfiguredOpen, NameOf(port).text);
      balloon.milliseconds = kTroubleBalloonMs;
      break;
    case TerminalStatus::kNoPort:
      balloon.text.Append(text::kBalloonNoPort);
      balloon.milliseconds = kTroubleBalloonMs;
      break;
    case TerminalStatus::kNotConfigured:
      balloon.text.Append(text::kBalloonNotConfigured);
      balloon.milliseconds = kTroubleBalloonMs;
      break;
    case TerminalStatus::kUnknown: break;
  }
  return balloon;
}

}  // namespace varnik

// How the agent's own code shows a message: every box carries the agent's
// window title as its caption.
#pragma once

#include <string_view>

#include "platform/notifier.h"
#include "rurivo/shared.h"

namespace varnik {

inline void ShowAgentMessage(platform::INotifier& notifier, std::string_view text) {
  notifier.ShowMessage(text, rurivo::kAgentWindowTitle);
}

}  // namespace varnik

// The desktop's message box: a plain modal box with an OK button. Unlike the
// notifier contract in general, this one must be called on the main thread
// (the agent's own notifier hands boxes of other threads to it there).
#pragma once

#include <memory>
#include <string_view>

#include "platform/notifier.h"

namespace platform {

// Null where the program has no desktop.
std::unique_ptr<INotifier> CreateMessageBoxNotifier();

// The words of a box's OK and Cancel buttons (CP949) for every box the
// program shows from now on, the message boxes and a dialog's own boxes
// alike: the program's words, as its dialogs' buttons have them. Called on
// the main thread before the first box; until then a box keeps the
// system's own words.
void SetBoxButtonTexts(std::string_view ok, std::string_view cancel);

}  // namespace platform

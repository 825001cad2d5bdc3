// The desktop's message box: a plain modal box with an OK button. Unlike the
// notifier contract in general, this one must be called on the main thread
// (the agent's own notifier hands boxes of other threads to it there).
#pragma once

#include <memory>

#include "platform/notifier.h"

namespace platform {

// Null where the program has no desktop.
std::unique_ptr<INotifier> CreateMessageBoxNotifier();

}  // namespace platform

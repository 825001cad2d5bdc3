// Ending the process at once, as the start-up and network set-up failures
// that make the agent useless do after their message box.
#pragma once

namespace platform {

// Ends the process with `exit_code` without running any clean-up: threads,
// ports and connections end with it.
[[noreturn]] void EndProcess(int exit_code);

// Names the calling thread for the system's tools (top, ps, a debugger):
// up to 15 characters are kept.
void NameThisThread(const char* name);

}  // namespace platform

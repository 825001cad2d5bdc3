// Ending the process at once, as the start-up and network set-up failures
// that make the agent useless do after their message box.
#pragma once

#include <string>

namespace platform {

// Ends the process with `exit_code` without running any clean-up: threads,
// ports and connections end with it.
[[noreturn]] void EndProcess(int exit_code);

// Names the calling thread for the system's tools (top, ps, a debugger):
// up to 15 characters are kept.
void NameThisThread(const char* name);

// Replaces this process with the program `name` from this program's own
// folder, given `argv` (argv[0] included) unchanged. Returns only when that
// cannot be done, with the reason.
std::string ReplaceWithProgramBeside(const char* name, char** argv);

}  // namespace platform

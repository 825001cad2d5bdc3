/*
 * Flushes stdio output, then exits without running atexit handlers or static destructors.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void EndProcess(int exit_code) {
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace platform

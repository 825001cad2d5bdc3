#include "platform/process.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void EndProcess(int exit_code) {
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

void NameThisThread(const char* name) {
  char cut[16] = {};
  for (std::size_t i = 0; i + 1 < sizeof cut && name[i] != '\0'; ++i) cut[i] = name[i];
  (void)::pthread_setname_np(::pthread_self(), cut);
}

}  // namespace platform

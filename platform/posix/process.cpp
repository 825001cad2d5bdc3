#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::string ReplaceWithProgramBeside(const char* name, char** argv) {
  // The program's own file, symbolic links resolved: a command linked into
  // /usr/bin still finds its sibling in the install folder.
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::string("its own path is unknown: ") + std::strerror(errno);
  std::string path(self, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash + 1);
  path += name;
  std::fflush(nullptr);
  ::execv(path.c_str(), argv);
  return path + ": " + std::strerror(errno);
}

}  // namespace platform

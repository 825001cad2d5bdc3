// The headless program's way to the desktop: it becomes `varnik-desktop`
// (the same process, the same arguments), so that an agent started without
// a display never maps the toolkit's libraries.
#include <cstdio>
#include <string>

#include "platform/process.h"
#include "program/run_agent.h"

namespace varnik {

namespace {
constexpr const char kDesktopProgram[] = "varnik-desktop";
}  // namespace

void RunDesktopAgent(int& /*argc*/, char** argv) {
  const std::string failure = platform::ReplaceWithProgramBeside(kDesktopProgram, argv);
  std::fprintf(stderr, "varnik: the desktop program %s cannot be started (%s); running headless\n",
               kDesktopProgram, failure.c_str());
}

}  // namespace varnik

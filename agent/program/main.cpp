// varnik: the agent. It owns the card terminal's serial port, serves the POS
// side through its window, the shared areas and the status file, relays the
// terminal's network transactions to the VAN server, and reports to the NMS
// server that it is alive.
//
//   varnik [--headless]
//
// With a display it is a desktop program that lives in the tray; without one
// (or with --headless) it runs headless. It runs until it is told to end
// (SIGTERM, SIGINT, or the exit command of its tray menu).
#include <cstdio>
#include <string_view>

#include "platform/desktop_loop.h"
#include "program/run_agent.h"

namespace {

int Usage(std::FILE* to, int status) {
  std::fprintf(to,
               "usage: varnik [--headless]\n"
               "The payment-terminal agent. With a display it lives in the tray (its menu:\n"
               "About..., Configure, and the exit command). Without a display, or with\n"
               "--headless, it runs headless: message boxes go to standard error and the\n"
               "daily log. It ends on SIGTERM or SIGINT too.\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--headless") {
      headless = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") return Usage(stdout, 0);
    return Usage(stderr, 2);
  }
  if (!headless && platform::DisplayAvailable()) varnik::RunDesktopAgent(argc, argv);
  varnik::RunHeadlessAgent(argc, argv);
}

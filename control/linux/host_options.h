// tarvox-host's command line and its allow-list file.
//
//   tarvox-host [--port N] [--allow-origin ORIGIN]... [--trace]
//   tarvox-host --register | --unregister
//
// The allow-list file is "Tarvox.ini" in the install folder, section
// [AllowedOrigins], entries Origin1= ... Origin100= (gaps allowed); the
// origins of the command line are added to it. With no origin at all, every
// page is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/allow_list_file.h"

namespace tarvox::host {

// The port when none is given: below the range Linux hands out for
// outgoing connections, so that one of those never takes it.
inline constexpr std::uint16_t kDefaultPort = 27949;

struct HostOptions {
  enum class Action { kServe, kRegister, kUnregister, kHelp };
  Action action = Action::kServe;
  // 0: any free port, which the host then prints.
  std::uint16_t port = kDefaultPort;
  std::vector<std::string> allow_origins;
  // Trace points on standard error: their labels and lengths, never the
  // texts, which hold card data.
  bool trace = false;
};

// False with `error` for an unknown option, a missing or bad value, or
// --register with --unregister.
bool ParseOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);

const char* UsageText();

}  // namespace tarvox::host

#include "linux/host_options.h"

#include <cstdlib>

namespace tarvox::host {

bool ParseOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
  bool register_given = false;
  bool unregister_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (arg == "--port") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      const long port = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || end == nullptr || *end != '\0' || port < 0 || port > 65535) {
        error = "--port takes a number from 0 to 65535, not '" + text + "'";
        return false;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--allow-origin") {
      std::string origin;
      if (!value(origin)) return false;
      options.allow_origins.push_back(origin);
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--register") {
      register_given = true;
      options.action = HostOptions::Action::kRegister;
    } else if (arg == "--unregister") {
      unregister_given = true;
      options.action = HostOptions::Action::kUnregister;
    } else if (arg == "--help" || arg == "-h") {
      options.action = HostOptions::Action::kHelp;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (register_given && unregister_given) {
    error = "--register and --unregister exclude each other";
    return false;
  }
  return true;
}

const char* UsageText() {
  return "usage: tarvox-host [--port N] [--allow-origin ORIGIN]... [--trace]\n"
         "       tarvox-host --register | --unregister\n"
         "\n"
         "Serves the Tarvox browser control to the pages of the allowed origins: the\n"
         "script at http://127.0.0.1:PORT/tarvox.js and the control's WebSocket at\n"
         "ws://127.0.0.1:PORT/tarvox (default port 27949; 0 takes a free one).\n"
         "Allowed origins come from --allow-origin and from the install folder's\n"
         "Tarvox.ini, section [AllowedOrigins], entries Origin1=, Origin2=, ...\n"
         "--trace writes the control's trace points (labels and lengths only).\n"
         "--register / --unregister write / remove the control's records in the\n"
         "registry file; exit status 0, 2 (SELFREG_E_TYPELIB) or 3 (SELFREG_E_CLASS).\n";
}

}  // namespace tarvox::host

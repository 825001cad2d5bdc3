#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "byte_text/byte_text.h"
#include "platform/text_codec.h"

namespace varnik_pos_cli {

const char kUsage[] =
    "Usage: varnik-pos [OPTIONS] REQUEST\n"
    "       varnik-pos [OPTIONS] --hex HEX\n"
    "       varnik-pos [OPTIONS] --sp OP [--wparam N]\n"
    "       varnik-pos [OPTIONS] --command ID\n"
    "       varnik-pos [--format F] --status\n"
    "Hands a request or a message to the agent Varnik and, when it gets an answer\n"
    "(card, signature and general requests, --sp 0 and 1), waits for that answer\n"
    "in the shared areas, prints it and acknowledges it (WM_SP_MSG operation 5).\n"
    "Direct commands, cancels, unframed bytes, the other operations and commands\n"
    "get no answer: they are handed over only.\n"
    "\n"
    "  REQUEST            the request as text, sent with WM_COPYDATA. C escapes:\n"
    "                     \\xHH \\r \\n \\t \\\\ \\\" \\' and octal \\NNN; other\n"
    "                     characters are read as UTF-8 and sent as CP949.\n"
    "                     Example: '\\x02M0010ABCDEFGHIJ\\x03'\n"
    "  --hex HEX          the request as hex bytes: 024D531C03 or \"02 4D 53 1C 03\"\n"
    "  --sp OP            send WM_SP_MSG with lParam OP: 0 card frame, 1 signature\n"
    "                     frame, 2 print file, 3 nothing, 4 cancel, 5 answer taken\n"
    "  --command ID       send WM_COMMAND with identifier ID (1000: Port Init)\n"
    "  --wparam N         wParam of the message. WM_SP_MSG: the byte count (default\n"
    "                     6 for OP 0 and 1, else 0; OP 2 needs it). WM_COPYDATA:\n"
    "                     default the request's length, as Tarvox sends it\n"
    "  --wait SECONDS     the time limit of the whole exchange (default 30): the\n"
    "                     turn, the agent's result and the answer; an answer not\n"
    "                     come by then is cancelled (WM_SP_MSG 4). 0: hand the\n"
    "                     message over only. Messages that get no answer are\n"
    "                     never waited for (a note says so)\n"
    "  --no-ack           leave the answer unacknowledged (no WM_SP_MSG 5)\n"
    "  --reply-timeout MS time limit for the agent's result of each message\n"
    "                     besides (default: the --wait limit alone)\n"
    "  --status           show AppStatus, CardStatus and SignStatus of Reqstatus.ini\n"
    "                     and the flag area: \"-\" when the areas are missing, \"-\n"
    "                     (agent not running)\" when a killed agent left them behind\n"
    "  --format F         text: for people, CP949 shown as UTF-8 (default);\n"
    "                     plain: the answer alone on one line, C-escaped ASCII;\n"
    "                     hex: the answer alone as hex digits\n"
    "  -h, --help         this text\n"
    "\n"
    "Every message but a cancel waits for its turn: one POS program's exchange\n"
    "at a time, from the request to its acknowledgement (--wait 0: the sending).\n"
    "\n"
    "Exit status: 0 answer received (or message handed over when it gets no\n"
    "answer or --wait is 0), 1 usage error, 2 agent not found or not running,\n"
    "3 refused (result -1, or a request over 3998 bytes, which is not sent),\n"
    "4 timed out (an answer waited for was cancelled), 5 I/O error, 6 shared\n"
    "areas missing, 7 runtime folder not private, 8 status file or other\n"
    "failure, 9 answer printed but the agent did not take its acknowledgement,\n"
    "10 the terminal refused or ended the request, or it was cancelled or the\n"
    "line lost (status key \"2\"), 11 another POS program held the turn for\n"
    "the whole --wait, 12 no answer in time and the cancel was not taken (the\n"
    "request may still be open at the terminal).\n";

namespace {

bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
  if (errno != 0 || end == copy.c_str() || *end != '\0' || value > max) return false;
  out = value;
  return true;
}

bool ParseSigned(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 0);
  if (errno != 0 || end == copy.c_str() || *end != '\0') return false;
  out = value;
  return true;
}

bool ParseSeconds(std::string_view text, double& out) {
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || errno != 0 || end == copy.c_str() || *end != '\0' || !(value >= 0) ||
      value > 86400.0 * 365) {
    return false;
  }
  out = value;
  return true;
}

bool SetAction(Options& options, Action action, std::string& error) {
  if (options.action != Action::kNone && options.action != Action::kHelp) {
    error = "give one of REQUEST, --hex, --sp, --command or --status";
    return false;
  }
  if (options.action != Action::kHelp) options.action = action;
  return true;
}

// Text typed on the command line is UTF-8; the agent takes CP949. Escapes
// are ASCII and survive the conversion, so they are read afterwards.
bool ParseRequestText(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
  std::string cp949;
  if (!platform::Utf8ToCp949(text, cp949)) {
    error = "the request text is not UTF-8 that CP949 can hold; use \\xHH escapes or --hex";
    return false;
  }
  std::string why;
  if (!byte_text::ParseEscaped(cp949, out, &why)) {
    error = "bad escape in the request: " + why;
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  options = Options{};
  bool positional_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    std::string_view name = arg;
    bool has_inline_value = false;
    if (!positional_only && arg.size() > 2 && arg.substr(0, 2) == "--") {
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_inline_value = true;
      }
    }
    auto take_value = [&](std::string_view& out) {
      if (has_inline_value) {
        out = value;
        return true;
      }
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string_view v;
    if (positional_only || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!SetAction(options, Action::kRequest, error)) return false;
      if (!ParseRequestText(arg, options.request, error)) return false;
    } else if (arg == "--") {
      positional_only = true;
    } else if (name == "-h" || name == "--help") {
      options.action = Action::kHelp;
    } else if (name == "--hex") {
      if (!take_value(v) || !SetAction(options, Action::kRequest, error)) return false;
      std::string why;
      if (!byte_text::ParseHex(v, options.request, &why)) {
        error = "bad --hex: " + why;
        return false;
      }
    } else if (name == "--sp") {
      if (!take_value(v) || !SetAction(options, Action::kSpMsg, error)) return false;
      if (!ParseSigned(v, options.operation)) {
        error = "--sp needs an operation number";
        return false;
      }
    } else if (name == "--command") {
      std::uint64_t id = 0;
      if (!take_value(v) || !SetAction(options, Action::kCommand, error)) return false;
      if (!ParseUnsigned(v, 0xFFFF, id)) {
        error = "--command needs an identifier from 0 to 65535";
        return false;
      }
      options.command = static_cast<std::uint32_t>(id);
    } else if (name == "--status") {
      if (!SetAction(options, Action::kStatus, error)) return false;
    } else if (name == "--wparam") {
      std::uint64_t n = 0;
      if (!take_value(v)) return false;
      if (!ParseUnsigned(v, UINT64_MAX, n)) {
        error = "--wparam needs an unsigned number";
        return false;
      }
      options.wparam = n;
    } else if (name == "--wait") {
      double seconds = 0;
      if (!take_value(v)) return false;
      if (!ParseSeconds(v, seconds)) {
        error = "--wait needs a number of seconds";
        return false;
      }
      options.wait_seconds = seconds;
    } else if (name == "--no-ack") {
      options.acknowledge = false;
    } else if (name == "--reply-timeout") {
      std::uint64_t ms = 0;
      if (!take_value(v)) return false;
      if (!ParseUnsigned(v, 0x7FFFFFFF, ms)) {
        error = "--reply-timeout needs milliseconds";
        return false;
      }
      options.reply_timeout_ms = static_cast<int>(ms);
    } else if (name == "--format") {
      if (!take_value(v)) return false;
      if (v == "text") {
        options.format = Format::kText;
      } else if (v == "plain") {
        options.format = Format::kPlain;
      } else if (v == "hex") {
        options.format = Format::kHex;
      } else {
        error = "--format is text, plain or hex";
        return false;
      }
    } else {
      error = "unknown option " + std::string(arg);
      return false;
    }
  }
  if (options.action == Action::kNone) {
    error = "nothing to send";
    return false;
  }
  if (options.wparam && options.action != Action::kRequest && options.action != Action::kSpMsg &&
      options.action != Action::kHelp) {
    error = "--wparam goes with a request or --sp";
    return false;
  }
  if (options.action == Action::kSpMsg && options.operation == 2 && !options.wparam) {
    error = "--sp 2 needs --wparam (the byte count of printdata.txt to send)";
    return false;
  }
  return true;
}

}  // namespace varnik_pos_cli

// The command line of varnik-pos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnik_pos_cli {

enum class Action { kNone, kRequest, kSpMsg, kCommand, kStatus, kHelp };
enum class Format { kText, kPlain, kHex };

struct Options {
  Action action = Action::kNone;
  std::vector<std::uint8_t> request;    // kRequest: the bytes, CP949
  std::int64_t operation = 0;           // kSpMsg: lParam
  std::uint32_t command = 0;            // kCommand: identifier
  std::optional<std::uint64_t> wparam;  // given with --wparam
  std::optional<double> wait_seconds;   // given with --wait
  bool acknowledge = true;
  int reply_timeout_ms = -1;  // given with --reply-timeout; else the --wait limit alone
  Format format = Format::kText;
};

// Parses argv; false with `error` set on a usage error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char kUsage[];

}  // namespace varnik_pos_cli

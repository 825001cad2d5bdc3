// varnik-doctor: runs the fixed list of checks and prints one line each
// (or one JSON document with --json). Exit status 0 all OK, 1 a WARN, 2 a
// FAIL or a usage error. It only reads and probes.
#include <cstdio>
#include <cstring>
#include <string>

#include "doctor/core/checks.h"
#include "doctor/core/report.h"
#include "doctor/system_probe.h"
#include "platform/path_facts.h"
#include "platform/text_codec.h"

namespace {

constexpr const char kUsage[] =
    "usage: varnik-doctor [--json]\n"
    "Checks this PC's RURIVO_D1 installation, settings and VAN server, one line per check.\n"
    "Exit status: 0 all OK, 1 a WARN, 2 a FAIL.\n";

// The texts carry paths in the system's CP949; JSON is UTF-8, and so is a
// Linux terminal. A Windows console shows the CP949 as it is.
void ToUtf8(std::vector<doctor::CheckLine>& lines) {
  for (doctor::CheckLine& line : lines) {
    line.found = platform::Cp949ToUtf8(line.found);
    line.fix = platform::Cp949ToUtf8(line.fix);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "varnik-doctor: unknown argument '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }
  doctor::SystemProbe probe;
  std::vector<doctor::CheckLine> lines = doctor::RunChecks(probe);
  if (json || platform::ThisSystem() == platform::System::kLinux) ToUtf8(lines);
  const std::string out = json ? doctor::FormatJson(lines) : doctor::FormatText(lines);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return doctor::ExitStatus(lines);
}

// The doctor's readings of files it does not control: the tail of today's
// log (the agent's lines, cut anywhere by the 64 KiB window) and the
// allow-list's origins, one per line of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doctor/core/checks.h"
#include "fake_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  doctor_test::FakeProbe probe;
  probe.MakeHealthy();
  const std::string log = "/opt/rurivo_d1/log/VUR20270102.log";
  probe.paths[log] = {platform::PathKind::kRegularFile, true};
  probe.tails[log] = std::string(input);
  std::string answer;
  (void)doctor::CheckAgentLog(probe, probe.home, &answer);

  probe.origins.clear();
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    probe.origins.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  bool listed = false;
  (void)doctor::CheckControlOrigins(probe, listed);
  return 0;
}

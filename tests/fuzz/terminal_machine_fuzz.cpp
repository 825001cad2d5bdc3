// The network transaction machine alone, with no POS request: arbitrary
// terminal bytes in bursts, byte by byte or as runs, with the relay's
// results taken from the input. Nothing beyond the message buffer, and a
// state the machine may be in at the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "engine_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine_fakes::LogEvents(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine_fakes::EngineRig rig;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t control = data[at];
    const std::size_t length = 1 + data[at + 1] % 128;
    at += 2;
    rig.relay.relay_results.push_back(static_cast<std::int16_t>(control % 3) - 1);
    rig.relay.open_results.push_back(control & 0x08 ? -1 : 1);
    rig.relay.nak_results.push_back(control & 0x10 ? -2 : 1);
    if (control & 0x20) rig.clock.Advance(1000);
    const std::size_t n = length < size - at ? length : size - at;
    if (control & 0x40) {
      // As a run handed to Consume: it takes no more than it was given.
      const int used = rig.machine.Consume(std::span<const std::uint8_t>(data + at, n));
      if (used < 0 || static_cast<std::size_t>(used) > n) std::abort();
    } else {
      rig.Terminal(std::vector<std::uint8_t>(data + at, data + at + n),
                   control & 0x80 ? engine_fakes::Feed::kBytewise : engine_fakes::Feed::kWhole);
    }
    at += n;
    rig.events.clear();
  }
  const std::string broken = engine_fakes::CheckInvariants(rig);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}

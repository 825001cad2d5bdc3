// The request intake and the control message fed arbitrary requests of any
// length and any control operations: nothing beyond the working buffers is
// written, a refused request changes nothing, and the channel ends in a
// state it may be in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine_fakes::LogEvents(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine_fakes::EngineRig rig;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t action = data[at];
    const std::size_t length = (static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2]) % 4100;
    at += 3;
    if (action % 2 == 0) {
      const std::size_t n = length < size - at ? length : size - at;
      const std::size_t written_before = rig.terminal.written.size();
      const std::int64_t result = rig.channel.OnCopyData(n, data + at, n);
      const std::size_t wrote = rig.terminal.written.size() - written_before;
      if ((result == varnik::PosChannel::kRefused) != (n > rurivo::kMaxRequestBytes) || wrote > n + 1) {
        std::fprintf(stderr, "a request of %zu bytes gave %lld and wrote %zu\n", n,
                     static_cast<long long>(result), wrote);
        std::abort();
      }
      at += n;
    } else {
      const std::size_t written_before = rig.terminal.written.size();
      rig.channel.OnSpMsg(length, static_cast<std::int8_t>(action) / 2 % 8);
      if (rig.terminal.written.size() - written_before > rurivo::kMaxSpMsgBytes) {
        std::fprintf(stderr, "a control message wrote past its buffer\n");
        std::abort();
      }
    }
    rig.events.clear();
  }
  const std::string broken = engine_fakes::CheckInvariants(rig);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}

// The POS reply reader fed the terminal's answer to a request of each kind:
// the flag holds only "0", "1" or "2", an answer handed over is the body of
// a frame with a good LRC and fits the answer area, and the request ends in
// a state it may be in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/frame.h"
#include "engine_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine_fakes::LogEvents(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  engine_fakes::EngineRig rig;
  constexpr std::int32_t kKinds[] = {varnik::kPosPrint, varnik::kPosCard, varnik::kPosSign,
                                     varnik::kPosGeneral};
  rig.reader.Begin(kKinds[data[0] % 4]);
  rig.files.fail_writes = (data[0] & 0x10) != 0;
  std::size_t at = 1;
  while (at < size) {
    const std::size_t n = 1 + data[at] % 200;
    ++at;
    const std::size_t take = n < size - at ? n : size - at;
    rig.Terminal(std::vector<std::uint8_t>(data + at, data + at + take),
                 data[at - 1] & 0x80 ? engine_fakes::Feed::kBytewise : engine_fakes::Feed::kWhole);
    at += take;
    if (rig.handoff.flag != '0' && rig.handoff.flag != '1' && rig.handoff.flag != '2') std::abort();
    if (rig.session.pos().pos_active() == 0) rig.reader.Begin(kKinds[data[at - 1] % 4]);
    rig.events.clear();
  }
  const std::string broken = engine_fakes::CheckInvariants(rig);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}

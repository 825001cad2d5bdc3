// The request intake, the transaction machine and the POS reply reader fed
// arbitrary terminal bytes, requests, control messages, clock steps and relay
// results. Any overrun or undefined behaviour is a failure, and so is a state
// the engines should never be in, or a machine that a cancel and a CR cannot
// bring back to a new transaction.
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
  engine_fakes::DriveEngines(rig, data, size);
  const std::string broken = engine_fakes::CheckInvariants(rig);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  if (!engine_fakes::CrStartsATransaction(rig)) {
    std::fprintf(stderr, "a CR after a cancel did not start a transaction\n");
    std::abort();
  }
  return 0;
}

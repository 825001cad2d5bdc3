// Drives the three engines with arbitrary input, for the random test and the
// fuzz target: each input byte picks an action (terminal bytes, a request, a
// control message, the clock moving, a relay result) and the bytes after it
// are the action's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_rig.h"

namespace engine_fakes {

void DriveEngines(EngineRig& rig, const std::uint8_t* data, std::size_t size);

// Empty when the engines' state is one they may be in; else what is wrong.
std::string CheckInvariants(const EngineRig& rig);

// Ends whatever is under way (WM_SP_MSG cancel), then sends CR: true when
// the machine answered with the destination prompt.
bool CrStartsATransaction(EngineRig& rig);

}  // namespace engine_fakes

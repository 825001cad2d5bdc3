// A socket as the logic holds it: a descriptor on Linux, a SOCKET (an
// unsigned integer of pointer width) on Windows. Both fit a std::intptr_t,
// and both systems' "no socket" (-1, INVALID_SOCKET) reads as kNoSocket.
#pragma once

#include <cstdint>

namespace platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

}  // namespace platform

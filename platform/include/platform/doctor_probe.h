// What varnik-doctor looks at beyond a path's or a port's facts: the end of
// a log, who listens on a TCP port, the browser control's registration and
// this user's groups. Each only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The local addresses (dotted IPv4, or "::" and the like for IPv6) of the
// sockets listening for TCP on `port`; nullopt where the system does not
// show them (Windows).
std::optional<std::vector<std::string>> TcpListenAddresses(std::uint16_t port);

// The file the class `clsid` ("{...}") is served from, as its
// InprocServer32 key names it; nullopt when it is not registered, or on a
// system without such a registry (Linux).
std::optional<std::string> RegisteredInprocServer(std::string_view clsid);

enum class GroupMembership {
  kNoSuchGroup,  // the group does not exist on this PC
  kNotMember,    // this user is not in it
  kNextLogin,    // the group lists this user, but this session began before
  kMember,       // this session holds the group
};

// This user's membership of the group `name` (Linux; Windows has no such
// groups and answers kNoSuchGroup).
GroupMembership GroupMembershipOf(std::string_view name);

// Why a serial device did not open, from the system's error code
// (ISerialDevice::last_error).
enum class OpenFailure {
  kAbsent,  // no device behind the name
  kInUse,   // another program holds it (Windows opens a port for one program only)
  kDenied,  // this user may not open it
  kOther,
};
OpenFailure ClassifyOpenError(int error);

// Root, who holds every group's rights (Linux; false on Windows, whose
// rights the folders' access lists show).
bool RunAsSuperuser();

}  // namespace platform

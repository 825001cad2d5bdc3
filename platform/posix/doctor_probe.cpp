#include "platform/doctor_probe.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// One line of /proc/net/tcp or tcp6: "sl local rem st ...", the local
// address in hex as the kernel stores it. Listening is state 0A.
bool ListenLine(const char* line, std::uint16_t port, bool ipv6, std::string& address) {
  char local[64] = {};
  unsigned state = 0;
  if (std::sscanf(line, " %*s %63s %*s %x", local, &state) != 2 || state != 0x0A) return false;
  const char* colon = std::strrchr(local, ':');
  if (colon == nullptr || std::strtoul(colon + 1, nullptr, 16) != port) return false;
  const std::string hex(local, static_cast<std::size_t>(colon - local));
  if (!ipv6) {
    if (hex.size() != 8) return false;
    const unsigned long value =
        std::strtoul(hex.c_str(), nullptr, 16);  // little-endian on the hosts we run on
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%lu.%lu.%lu.%lu", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, (value >> 24) & 0xFF);
    address = dotted;
    return true;
  }
  // IPv6: only whether it is every address, loopback, or another.
  if (hex == std::string(32, '0')) {
    address = "::";
  } else if (hex == "00000000000000000000000001000000") {
    address = "::1";
  } else {
    address = "an IPv6 address";
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> TcpListenAddresses(std::uint16_t port) {
  std::vector<std::string> addresses;
  bool any_table = false;
  for (const auto& [file, ipv6] : {std::pair{"/proc/net/tcp", false}, std::pair{"/proc/net/tcp6", true}}) {
    std::FILE* table = std::fopen(file, "re");
    if (table == nullptr) continue;
    any_table = true;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), table) != nullptr) {
      std::string address;
      if (ListenLine(line.data(), port, ipv6, address) &&
          std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        addresses.push_back(address);
      }
    }
    std::fclose(table);
  }
  if (!any_table) return std::nullopt;
  return addresses;
}

std::optional<std::string> RegisteredInprocServer(std::string_view) { return std::nullopt; }

GroupMembership GroupMembershipOf(std::string_view name) {
  const std::string group_name(name);
  std::array<char, 16384> storage{};
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrnam_r(group_name.c_str(), &entry, storage.data(), storage.size(), &found) != 0 ||
      found == nullptr) {
    return GroupMembership::kNoSuchGroup;
  }
  const gid_t gid = found->gr_gid;
  // The groups this session holds.
  if (::getegid() == gid) return GroupMembership::kMember;
  std::array<gid_t, 256> held{};
  const int count = ::getgroups(static_cast<int>(held.size()), held.data());
  for (int i = 0; i < count; ++i) {
    if (held[static_cast<std::size_t>(i)] == gid) return GroupMembership::kMember;
  }
  // The group's list, or the user's primary group: granted, but only from
  // the next login on.
  std::array<char, 16384> user_storage{};
  struct passwd user {};
  struct passwd* me = nullptr;
  if (::getpwuid_r(::geteuid(), &user, user_storage.data(), user_storage.size(), &me) == 0 && me != nullptr) {
    if (me->pw_gid == gid) return GroupMembership::kNextLogin;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
      if (std::strcmp(*member, me->pw_name) == 0) return GroupMembership::kNextLogin;
    }
  }
  return GroupMembership::kNotMember;
}

OpenFailure ClassifyOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return OpenFailure::kAbsent;
    case EBUSY: return OpenFailure::kInUse;
    case EACCES:
    case EPERM: return OpenFailure::kDenied;
    default: return OpenFailure::kOther;
  }
}

bool RunAsSuperuser() { return ::geteuid() == 0; }

}  // namespace platform

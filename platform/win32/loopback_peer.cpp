// The owner of a loopback connection's far end: the system's TCP table
// with the owning process of each connection (GetExtendedTcpTable), and
// that process's user (its token's SID) against this process's.
#include "platform/loopback_peer.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

namespace platform {
namespace {

// The user SID of a process's token, copied into `sid`.
bool UserOf(HANDLE process, std::vector<unsigned char>& sid) {
  HANDLE token = nullptr;
  if (::OpenProcessToken(process, TOKEN_QUERY, &token) == 0) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
  ::CloseHandle(token);
  if (!got) return false;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const DWORD length = ::GetLengthSid(user->User.Sid);
  sid.assign(static_cast<const unsigned char*>(user->User.Sid),
             static_cast<const unsigned char*>(user->User.Sid) + length);
  return true;
}

}  // namespace

PeerUser LoopbackPeerUser(std::uint32_t local_address, std::uint16_t local_port, std::uint32_t peer_address,
                          std::uint16_t peer_port) {
  DWORD size = 0;
  ::GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  std::vector<unsigned char> table;
  DWORD got = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the two calls.
  for (int attempt = 0; attempt < 4 && got == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    table.resize(size + 4096);
    size = static_cast<DWORD>(table.size());
    got = ::GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (got != NO_ERROR) return PeerUser::kUnknown;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    // The peer's own socket: its local end is the peer, its remote end us.
    // The table holds addresses in network order, ports in the low 16 bits
    // in network order.
    if (ntohl(row.dwLocalAddr) != peer_address || ntohs(static_cast<u_short>(row.dwLocalPort)) != peer_port ||
        ntohl(row.dwRemoteAddr) != local_address ||
        ntohs(static_cast<u_short>(row.dwRemotePort)) != local_port) {
      continue;
    }
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.dwOwningPid);
    if (process == nullptr) return PeerUser::kOtherUser;  // a process this user may not look into
    std::vector<unsigned char> theirs;
    const bool known = UserOf(process, theirs);
    ::CloseHandle(process);
    std::vector<unsigned char> ours;
    if (!known || !UserOf(::GetCurrentProcess(), ours)) return PeerUser::kUnknown;
    return theirs == ours ? PeerUser::kSameUser : PeerUser::kOtherUser;
  }
  return PeerUser::kUnknown;
}

}  // namespace platform

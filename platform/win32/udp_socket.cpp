// Datagram sockets and the host's own addresses with Windows Sockets 2.
#include "platform/udp_socket.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include "common/ipv4_address.h"
#include "platform/tcp_socket.h"
#include "win32/winsock_library.h"

namespace platform {

// gethostname, then gethostbyname, whose list keeps the resolver's order
// ("the last address of the lookup" relies on it).
std::size_t HostIpv4Addresses(std::array<Ipv4Text16, kMaxHostAddresses>& out) {
  const win32::WinsockUse winsock;
  if (!winsock.ok()) return 0;
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return 0;
  const hostent* found = ::gethostbyname(name);
  if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4) return 0;
  return common::AddressTexts(found->h_addr_list, out);
}

bool common::RouteSource(std::uint32_t address, std::uint16_t port, std::uint32_t& local) {
  const win32::WinsockUse winsock;
  const SOCKET s = winsock.ok() ? ::socket(AF_INET, SOCK_DGRAM, 0) : INVALID_SOCKET;
  if (s == INVALID_SOCKET) return false;
  const sockaddr_in peer = Ipv4Peer<sockaddr_in, AF_INET>(address, port);
  sockaddr_in name{};
  int length = sizeof name;
  const bool found = ::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&name), &length) == 0;
  ::closesocket(s);
  if (found) local = name.sin_addr.s_addr;
  return found;
}

// The system's message table, in the ANSI code page (CP949 on a Korean
// system), without its line end.
std::string SocketErrorText(int code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string result;
  if (n > 0 && text != nullptr) result.assign(text, n);
  if (text != nullptr) ::LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  if (result.empty()) result = "socket error " + std::to_string(code);
  return result;
}

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open() {
  Close();
  if (!win32::UseWinsock()) {
    m_LastError = ::WSAGetLastError();
    return false;
  }
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | 0x80);
  if (s == INVALID_SOCKET) {
    m_LastError = ::WSAGetLastError();
    win32::ReleaseWinsock();
    return false;
  }
  m_Socket = static_cast<SocketHandle>(s);
  return true;
}

void UdpSocket::Close() {
  if (m_Socket == kNoSocket) return;
  ::closesocket(static_cast<SOCKET>(m_Socket));
  m_Socket = kNoSocket;
  win32::ReleaseWinsock();
}

long UdpSocket::SendTo(const void* bytes, std::size_t count, const Ipv4SocketAddress& to) {
  if (m_Socket == kNoSocket) {
    m_LastError = WSAENOTSOCK;
    return -1;
  }
  const sockaddr_in target = common::Ipv4Peer<sockaddr_in, AF_INET>(to.address, to.port);
  const int sent =
      ::sendto(static_cast<SOCKET>(m_Socket), static_cast<const char*>(bytes), static_cast<int>(count), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target);
  if (sent == SOCKET_ERROR) {
    m_LastError = ::WSAGetLastError();
    return -1;
  }
  return sent;
}

}  // namespace platform

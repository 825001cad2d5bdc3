#include "doctor/system_probe.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "platform/window_client.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace doctor {

namespace {

// As the agent reads the value: 100 bytes offered, into its 256-byte buffer.
constexpr std::size_t kHomeDirOffered = 100;
constexpr std::size_t kHomeDirBuffer = 256;
// A PEM certificate (with a key beside it) is a few kilobytes; more is not one.
constexpr std::size_t kCertificateFileLimit = 64 * 1024;
// A busy agent takes a moment to accept its window's connection; one that
// has not within this is taken for hung.
constexpr int kAgentWindowMilliseconds = 2000;

// Seconds from now to `when` (negative when it is past).
bool SecondsFromNow(const ASN1_TIME* when, std::int64_t& seconds) {
  int days = 0;
  int rest = 0;
  if (when == nullptr || ASN1_TIME_diff(&days, &rest, nullptr, when) != 1) return false;
  seconds = static_cast<std::int64_t>(days) * 86400 + rest;
  return true;
}

}  // namespace

Host SystemProbe::Platform() const {
  return platform::ThisSystem() == platform::System::kWindows ? Host::kWindows : Host::kLinux;
}

HomeDirAnswer SystemProbe::HomeDir(std::string& value) {
  std::array<char, kHomeDirBuffer> buffer{};
  const platform::RegistryStatus status = platform::ReadRegistryText(
      platform::RegistryRoot::kLocalMachine, varnik::text::kRegistryKeyPath,
      varnik::text::kRegistryHomeDirValue, buffer.data(), buffer.size(), kHomeDirOffered);
  if (status == platform::RegistryStatus::kKeyMissing) return HomeDirAnswer::kKeyMissing;
  if (status != platform::RegistryStatus::kOk) return HomeDirAnswer::kValueMissing;
  value.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return HomeDirAnswer::kFound;
}

platform::PathFacts SystemProbe::LookAt(std::string_view path) { return platform::LookAtPath(path); }

std::optional<std::uint64_t> SystemProbe::FreeBytes(std::string_view path) {
  return platform::FreeBytesAt(path);
}

long SystemProbe::ReadPrefix(std::string_view path, char* buffer, std::size_t capacity) {
  return platform::ReadFilePrefix(path, buffer, capacity);
}

ConnectAnswer SystemProbe::Connect(std::string_view address, int port, int milliseconds) {
  std::uint32_t peer = 0;
  const std::string text(address);
  if (!platform::ParseIpv4Address(text.c_str(), peer) || port <= 0 || port > 65535) {
    return ConnectAnswer::kBadAddress;
  }
  const platform::SocketHandle socket = platform::CreateTcpSocket();
  if (socket == platform::kNoSocket) return ConnectAnswer::kRefused;
  const platform::SocketWait wait =
      platform::ConnectSocketWithin(socket, peer, static_cast<std::uint16_t>(port), milliseconds);
  platform::CloseSocket(socket);
  if (wait == platform::SocketWait::kReady) return ConnectAnswer::kConnected;
  if (wait == platform::SocketWait::kTimedOut) return ConnectAnswer::kTimedOut;
  return ConnectAnswer::kRefused;
}

CertificateDates SystemProbe::Certificate(std::string_view path) {
  // The file is read through the platform (a FIFO or a device is refused),
  // then parsed from memory.
  std::vector<char> bytes(kCertificateFileLimit);
  const long count = platform::ReadFilePrefix(path, bytes.data(), bytes.size());
  CertificateDates dates;
  if (count <= 0) return dates;
  BIO* memory = BIO_new_mem_buf(bytes.data(), static_cast<int>(count));
  if (memory == nullptr) return dates;
  X509* certificate = PEM_read_bio_X509(memory, nullptr, nullptr, nullptr);
  BIO_free(memory);
  if (certificate == nullptr) return dates;
  dates.readable = SecondsFromNow(X509_get0_notBefore(certificate), dates.not_before) &&
                   SecondsFromNow(X509_get0_notAfter(certificate), dates.not_after);
  X509_free(certificate);
  return dates;
}

platform::PortFacts SystemProbe::Port(std::string_view name) { return platform::LookAtPort(name); }

AgentAnswer SystemProbe::Agent() {
  switch (platform::FindWindowByTitle(rurivo::kAgentWindowTitle, kAgentWindowMilliseconds)) {
    case platform::WindowClientStatus::kOk: return AgentAnswer::kRunning;
    case platform::WindowClientStatus::kNotFound: return AgentAnswer::kNotRunning;
    case platform::WindowClientStatus::kTimedOut: return AgentAnswer::kHung;
    case platform::WindowClientStatus::kUnsafeFolder: return AgentAnswer::kUnsafeFolder;
    default: return AgentAnswer::kBroken;
  }
}

NmsRoute SystemProbe::RouteToward(std::string_view address, int port) {
  NmsRoute route;
  std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> addresses{};
  const std::size_t count = platform::HostIpv4Addresses(addresses);
  for (std::size_t i = 0; i < count && i < addresses.size(); ++i) {
    route.host_addresses.emplace_back(addresses[i].data(), strnlen(addresses[i].data(), addresses[i].size()));
  }
  const std::string text(address);
  platform::Ipv4Text16 local{};
  if (platform::LocalAddressToward(
          platform::MakeIpv4SocketAddress(text.c_str(), static_cast<std::uint16_t>(port)), local)) {
    route.local_toward.assign(local.data(), strnlen(local.data(), local.size()));
  }
  return route;
}

std::string SystemProbe::SendDatagram(std::string_view address, int port) {
  const std::string text(address);
  std::uint32_t parsed = 0;
  if (!platform::ParseIpv4Address(text.c_str(), parsed)) return "not an IPv4 address";
  platform::UdpSocket socket;
  if (!socket.Open()) return platform::SocketErrorText(socket.last_error());
  const char nothing = 0;
  if (socket.SendTo(&nothing, 0,
                    platform::MakeIpv4SocketAddress(text.c_str(), static_cast<std::uint16_t>(port))) < 0) {
    return platform::SocketErrorText(socket.last_error());
  }
  return {};
}

int SystemProbe::Year() { return platform::SystemClock().Now().year; }

}  // namespace doctor

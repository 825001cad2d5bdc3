#include "doctor/system_probe.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/tarvox_identity.h"
#include "link/terminal_port.h"
#include "network/van_transport.h"
#include "platform/clock.h"
#include "platform/doctor_probe.h"
#include "platform/files.h"
#include "platform/install_folder.h"
#include "platform/profile_file.h"
#include "platform/registry.h"
#include "platform/serial_device.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "platform/window_client.h"
#include "ports/allow_list_file.h"
#include "rurivo/shared.h"
#include "shell/port_initializer.h"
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

// The agent's parts used here show their messages; the doctor prints them
// on standard error instead, where they do not mix with its lines.
class StderrMessages final : public platform::INotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override {
    std::fprintf(stderr, "varnik-doctor: %.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
  }
};

// No pass phrase is ever asked for: an encrypted key is no usable key, as
// for the agent.
int NoPassphrase(char*, int, int, void*) { return 0; }

// Whether server2.pem holds a certificate and an unencrypted key, which the
// agent's TLS client takes as given (it ends the agent otherwise).
bool HoldsClientKey(std::string_view path) {
  std::vector<char> bytes(kCertificateFileLimit);
  const long count = platform::ReadFilePrefix(path, bytes.data(), bytes.size());
  if (count <= 0) return false;
  BIO* memory = BIO_new_mem_buf(bytes.data(), static_cast<int>(count));
  if (memory == nullptr) return false;
  X509* certificate = PEM_read_bio_X509(memory, nullptr, nullptr, nullptr);
  BIO_free(memory);
  memory = BIO_new_mem_buf(bytes.data(), static_cast<int>(count));
  if (memory == nullptr) {
    X509_free(certificate);
    return false;
  }
  EVP_PKEY* key = PEM_read_bio_PrivateKey(memory, nullptr, NoPassphrase, nullptr);
  BIO_free(memory);
  const bool usable = certificate != nullptr && key != nullptr;
  X509_free(certificate);
  EVP_PKEY_free(key);
  ERR_clear_error();
  return usable;
}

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

platform::LocalTime SystemProbe::Now() { return platform::SystemClock().Now(); }

PortProbeAnswer SystemProbe::ProbeTerminal(int number) {
  // The agent's own terminal port and probe: the same opening, the same
  // "***" and the same judgement of the answer by the watch thread.
  StderrMessages messages;
  varnik::CTerminalPort port(platform::CreateSerialDevice(), messages);
  const varnik::PortProbeResult result = varnik::ProbeTerminalPort(port, platform::SystemClock(), number);
  const int error = port.LastError();
  port.Close();
  switch (result) {
    case varnik::PortProbeResult::kAnswered: return PortProbeAnswer::kAnswered;
    case varnik::PortProbeResult::kSilent: return PortProbeAnswer::kSilent;
    case varnik::PortProbeResult::kNotOpened: break;
  }
  switch (platform::ClassifyOpenError(error)) {
    case platform::OpenFailure::kAbsent: return PortProbeAnswer::kAbsent;
    case platform::OpenFailure::kInUse: return PortProbeAnswer::kInUse;
    case platform::OpenFailure::kDenied: return PortProbeAnswer::kDenied;
    case platform::OpenFailure::kOther: break;
  }
  // The system's own code, for whoever looks further.
  std::fprintf(stderr, "varnik-doctor: COM%d did not open (system error %d)\n", number, error);
  return PortProbeAnswer::kNotOpened;
}

TlsAnswer SystemProbe::Handshake(const std::string& home, std::string_view address, int port) {
  TlsAnswer answer;
  const varnik::VanTimeouts limits;
  answer.limit_ms = limits.tls_socket_ms;
  std::array<char, varnik::kHomeDirBytes> home_dir{};
  if (home.size() >= home_dir.size()) return answer;
  std::memcpy(home_dir.data(), home.data(), home.size());
  StderrMessages messages;
  varnik::VanTransport transport(home_dir, messages, limits);
  const varnik::VanTransport::ServerName name = transport.ReadServerName(home);
  answer.from_setting = name.kind != varnik::VanTransport::ServerName::Kind::kNone;
  answer.checked_name = answer.from_setting ? name.value : std::string(address);
  if (name.kind == varnik::VanTransport::ServerName::Kind::kUnusable) {
    answer.kind = TlsAnswer::Kind::kUnusableName;
    return answer;
  }
  if (!HoldsClientKey(platform::JoinPath(home, rurivo::kCertificateFileName))) {
    answer.kind = TlsAnswer::Kind::kNoClientKey;
    return answer;
  }
  const std::string dialled(address);
  const auto started = std::chrono::steady_clock::now();
  const std::int16_t result = transport.ConnectSsl(dialled.c_str(), port);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  transport.Close();
  if (result == 0) {
    answer.kind = TlsAnswer::Kind::kDone;
  } else if (transport.last_verify_result() != X509_V_OK) {
    answer.detail = X509_verify_cert_error_string(transport.last_verify_result());
  } else if (took >= limits.tls_socket_ms - 250) {
    // Only the handshake's deadline takes this long: the connect was made
    // a moment ago within its own.
    answer.kind = TlsAnswer::Kind::kTimedOut;
  }
  return answer;
}

StatusKeys SystemProbe::Status() {
  StatusKeys keys;
  const std::string path = platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName);
  if (platform::LookAtPath(path).kind != platform::PathKind::kRegularFile) return keys;
  keys.present = true;
  platform::FindProfileValue(path, rurivo::kStatusSection, rurivo::kAppStatusKey, keys.app);
  platform::FindProfileValue(path, rurivo::kStatusSection, rurivo::kCardStatusKey, keys.card);
  platform::FindProfileValue(path, rurivo::kStatusSection, rurivo::kSignStatusKey, keys.sign);
  return keys;
}

long SystemProbe::ReadTail(std::string_view path, char* buffer, std::size_t capacity) {
  return platform::ReadFileTail(path, buffer, capacity);
}

std::optional<std::vector<std::string>> SystemProbe::ListenersOn(int port) {
  if (port <= 0 || port > 65535) return std::nullopt;
  return platform::TcpListenAddresses(static_cast<std::uint16_t>(port));
}

std::string SystemProbe::AllowListPath() {
  return platform::JoinPath(platform::InstallFolder(), tarvox::host::kAllowListFileName);
}

std::vector<std::string> SystemProbe::AllowedOrigins() {
  return tarvox::host::ReadAllowListFile(AllowListPath()).origins;
}

std::optional<std::string> SystemProbe::ControlServer() {
  return platform::RegisteredInprocServer(tarvox::identity::kClsid);
}

platform::GroupMembership SystemProbe::Group(std::string_view name) {
  return platform::GroupMembershipOf(name);
}

bool SystemProbe::Superuser() { return platform::RunAsSuperuser(); }

}  // namespace doctor

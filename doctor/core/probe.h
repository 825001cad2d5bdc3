// What the checks ask of the PC. The program's probe answers from the real
// system (doctor/system_probe.cpp over platform/); the tests answer with
// fakes. Nothing here changes a file or opens a port the agent holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/doctor_probe.h"
#include "platform/path_facts.h"
#include "platform/port_facts.h"

namespace doctor {

enum class Host { kLinux, kWindows };

enum class HomeDirAnswer { kFound, kKeyMissing, kValueMissing };

enum class ConnectAnswer { kConnected, kRefused, kTimedOut, kBadAddress };

// A certificate file's validity, as seconds from now (negative: past).
struct CertificateDates {
  bool readable = false;  // a PEM certificate could be read from the file
  std::int64_t not_before = 0;
  std::int64_t not_after = 0;
};

enum class AgentAnswer { kRunning, kNotRunning, kHung, kUnsafeFolder, kBroken };

// What the NMS check needs: the addresses the host-name lookup lists, and
// the local address of the way to the server (empty when there is none).
struct NmsRoute {
  std::vector<std::string> host_addresses;
  std::string local_toward;
};

// What one port said to the agent's probe "***", or why it did not open.
enum class PortProbeAnswer {
  kAnswered,
  kSilent,
  kAbsent,  // no device behind the name after all
  kInUse,   // another program holds it
  kDenied,  // this user may not open it
  kNotOpened,
};

// A full TLS set-up with the agent's own client (server2.pem, ca.pem and
// its verification rules), closed again at once.
struct TlsAnswer {
  enum class Kind {
    kDone,
    kTimedOut,      // the server took the connection, but the handshake was not over within the limit
    kFailed,        // the handshake broke (the server refused it, or its certificate did not pass)
    kUnusableName,  // Varnik.ini's ServerName is neither a host name nor an address
    kNoClientKey,   // server2.pem holds no certificate with an unencrypted key
  };
  Kind kind = Kind::kFailed;
  std::string checked_name;   // what the server's certificate must name
  bool from_setting = false;  // checked_name is Varnik.ini's ServerName
  std::string detail;         // why the certificate did not pass, when it did not
  int limit_ms = 0;           // the agent's limit for the handshake
};

// The status file's keys ("AppStatus", "CardStatus", "SignStatus"); a key
// that is not there is empty.
struct StatusKeys {
  bool present = false;
  std::string app;
  std::string card;
  std::string sign;
};

class IProbe {
 public:
  virtual ~IProbe() = default;
  virtual Host Platform() const = 0;
  // The registry's HomeDir value (CP949) into `value` when found.
  virtual HomeDirAnswer HomeDir(std::string& value) = 0;
  virtual platform::PathFacts LookAt(std::string_view path) = 0;
  virtual std::optional<std::uint64_t> FreeBytes(std::string_view path) = 0;
  // At most `capacity` bytes of a regular file; -1 when it cannot be read.
  virtual long ReadPrefix(std::string_view path, char* buffer, std::size_t capacity) = 0;
  // A TCP connection to the dotted address and port within `milliseconds`,
  // closed again at once.
  virtual ConnectAnswer Connect(std::string_view address, int port, int milliseconds) = 0;
  virtual CertificateDates Certificate(std::string_view path) = 0;
  // The serial port's device and who holds it, without opening it.
  virtual platform::PortFacts Port(std::string_view name) = 0;
  // Whether the agent's window answers (found, not sent a message).
  virtual AgentAnswer Agent() = 0;
  virtual NmsRoute RouteToward(std::string_view address, int port) = 0;
  // One empty datagram to the server (UDP: only its leaving is known);
  // empty when it left, else the system's error text.
  virtual std::string SendDatagram(std::string_view address, int port) = 0;
  // The local calendar year.
  virtual int Year() = 0;
  // The local date and time.
  virtual platform::LocalTime Now() = 0;

  // The agent's probe on COM`number` (only asked of a port nobody holds,
  // while the agent does not run).
  virtual PortProbeAnswer ProbeTerminal(int number) = 0;
  // The TLS set-up to the server, as the agent of the installation at
  // `home` makes it.
  virtual TlsAnswer Handshake(const std::string& home, std::string_view address, int port) = 0;
  // The status file (Reqstatus.ini of the install folder).
  virtual StatusKeys Status() = 0;
  // At most `capacity` bytes of the end of a regular file; -1 when it
  // cannot be read.
  virtual long ReadTail(std::string_view path, char* buffer, std::size_t capacity) = 0;
  // The local addresses listening for TCP on `port`; nullopt when unknown.
  virtual std::optional<std::vector<std::string>> ListenersOn(int port) = 0;
  // The browser control's allow-list file (Tarvox.ini of the install
  // folder): its path, and its Origin<n> entries in order.
  virtual std::string AllowListPath() = 0;
  virtual std::vector<std::string> AllowedOrigins() = 0;
  // The file the browser control's class is registered with (Windows).
  virtual std::optional<std::string> ControlServer() = 0;
  // This user's membership of a group (Linux); whether this user is root.
  virtual platform::GroupMembership Group(std::string_view name) = 0;
  virtual bool Superuser() = 0;
};

}  // namespace doctor

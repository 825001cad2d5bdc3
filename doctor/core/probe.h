// What the checks ask of the PC. The program's probe answers from the real
// system (doctor/system_probe.cpp over platform/); the tests answer with
// fakes. Nothing here changes a file or opens a port the agent holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

}  // namespace doctor

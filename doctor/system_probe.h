// The probe over the real PC: the registry, the file system, TCP, the
// certificate files and the terminal's ports, through platform/, OpenSSL and
// the agent's own port probe and TLS client.
#pragma once

#include "doctor/core/probe.h"

namespace doctor {

class SystemProbe final : public IProbe {
 public:
  Host Platform() const override;
  HomeDirAnswer HomeDir(std::string& value) override;
  platform::PathFacts LookAt(std::string_view path) override;
  std::optional<std::uint64_t> FreeBytes(std::string_view path) override;
  long ReadPrefix(std::string_view path, char* buffer, std::size_t capacity) override;
  ConnectAnswer Connect(std::string_view address, int port, int milliseconds) override;
  CertificateDates Certificate(std::string_view path) override;
  platform::PortFacts Port(std::string_view name) override;
  AgentAnswer Agent() override;
  NmsRoute RouteToward(std::string_view address, int port) override;
  std::string SendDatagram(std::string_view address, int port) override;
  int Year() override;
  platform::LocalTime Now() override;
  PortProbeAnswer ProbeTerminal(int number) override;
  TlsAnswer Handshake(const std::string& home, std::string_view address, int port) override;
  StatusKeys Status() override;
  long ReadTail(std::string_view path, char* buffer, std::size_t capacity) override;
  std::optional<std::vector<std::string>> ListenersOn(int port) override;
  std::string AllowListPath() override;
  std::vector<std::string> AllowedOrigins() override;
  std::optional<std::string> ControlServer() override;
  platform::GroupMembership Group(std::string_view name) override;
  bool Superuser() override;
};

}  // namespace doctor

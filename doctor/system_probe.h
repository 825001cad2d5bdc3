// The probe over the real PC: the registry, the file system, TCP and the
// certificate files, through platform/ and OpenSSL.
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
};

}  // namespace doctor

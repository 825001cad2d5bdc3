// A probe over in-memory facts, for the checks' table test and fuzzer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "doctor/core/checks.h"

namespace doctor_test {

inline constexpr std::int64_t kDay = 86400;

// A record as the agent's writer makes it: COM3, 9600, VAN 127.0.0.1:7001,
// NMS 127.0.0.1:7002, CAT-ID 1234567890.
inline std::string SoundRecord() {
  varnik::Settings settings;
  settings.m_PortNumber = 3;
  settings.m_BaudRate = 9600;
  std::strcpy(settings.m_VanIp.data(), "127.0.0.1");
  settings.m_VanPort = 7001;
  std::strcpy(settings.m_NmsIp.data(), "127.0.0.1");
  settings.m_NmsPort = 7002;
  std::strcpy(settings.m_CatId.data(), "1234567890");
  std::strcpy(settings.m_ShopName.data(), "Shop");
  std::strcpy(settings.m_ShopPhone.data(), "0212345678");
  std::strcpy(settings.m_Version.data(), "1.0");
  std::array<char, varnik::kSettingsRecordBytes> record{};
  if (!varnik::FormatSettingsRecord(settings, record)) std::abort();
  return std::string(record.data(), record.size());
}

class FakeProbe final : public doctor::IProbe {
 public:
  doctor::Host host = doctor::Host::kLinux;
  doctor::HomeDirAnswer home_answer = doctor::HomeDirAnswer::kFound;
  std::string home = "/opt/rurivo_d1";
  std::map<std::string, platform::PathFacts> paths;
  std::map<std::string, std::string> contents;
  std::optional<std::uint64_t> free_bytes = 1ULL << 30;
  doctor::ConnectAnswer connect = doctor::ConnectAnswer::kConnected;
  std::string connected_to;
  int connect_limit = 0;
  std::map<std::string, doctor::CertificateDates> certificates;
  int year = 2027;
  doctor::AgentAnswer agent = doctor::AgentAnswer::kRunning;
  platform::PortFacts port_facts{"/dev/ttyUSB0", true, true, true, true, {{42, "varnik"}}};
  std::string port_asked;
  doctor::NmsRoute route{{"127.0.1.1", "192.168.0.7"}, "192.168.0.7"};
  std::string send_error;
  std::string sent_to;
  // With use_ports, the ports by name (a name not in it is not there);
  // else every port has port_facts.
  bool use_ports = false;
  std::map<std::string, platform::PortFacts> ports;
  std::map<int, doctor::PortProbeAnswer> probe_answers;  // a port not in it is silent
  std::vector<int> probed;
  platform::LocalTime now{2027, 1, 2, 10, 0, 0};
  doctor::TlsAnswer tls{doctor::TlsAnswer::Kind::kDone, "127.0.0.1", false, "", 20000};
  std::string handshake_with;
  doctor::StatusKeys status{true, "1", "1", ""};
  std::map<std::string, std::string> tails;
  doctor::ConnectAnswer control_connect = doctor::ConnectAnswer::kConnected;
  bool control_asked = false;
  std::optional<std::vector<std::string>> listeners = std::vector<std::string>{"127.0.0.1"};
  std::vector<std::string> origins;
  std::optional<std::string> control_server;
  std::map<std::string, platform::GroupMembership> groups;  // a group not in it holds this user
  bool superuser = false;

  doctor::Host Platform() const override { return host; }
  doctor::HomeDirAnswer HomeDir(std::string& value) override {
    if (home_answer == doctor::HomeDirAnswer::kFound) value = home;
    return home_answer;
  }
  platform::PathFacts LookAt(std::string_view path) override {
    const auto found = paths.find(std::string(path));
    return found == paths.end() ? platform::PathFacts{} : found->second;
  }
  std::optional<std::uint64_t> FreeBytes(std::string_view) override { return free_bytes; }
  long ReadPrefix(std::string_view path, char* buffer, std::size_t capacity) override {
    const auto found = contents.find(std::string(path));
    if (found == contents.end()) return -1;
    const std::size_t count = std::min(capacity, found->second.size());
    std::memcpy(buffer, found->second.data(), count);
    return static_cast<long>(count);
  }
  doctor::ConnectAnswer Connect(std::string_view address, int port, int milliseconds) override {
    if (port == doctor::kControlHostPort) {
      control_asked = address == "127.0.0.1";
      return control_connect;
    }
    connected_to = std::string(address) + ":" + std::to_string(port);
    connect_limit = milliseconds;
    return connect;
  }
  doctor::CertificateDates Certificate(std::string_view path) override {
    const auto found = certificates.find(std::string(path));
    return found == certificates.end() ? doctor::CertificateDates{} : found->second;
  }
  int Year() override { return year; }
  doctor::AgentAnswer Agent() override { return agent; }
  platform::PortFacts Port(std::string_view name) override {
    port_asked = name;
    if (!use_ports) return port_facts;
    const auto found = ports.find(std::string(name));
    return found == ports.end() ? platform::PortFacts{} : found->second;
  }
  platform::LocalTime Now() override { return now; }
  doctor::PortProbeAnswer ProbeTerminal(int number) override {
    probed.push_back(number);
    const auto found = probe_answers.find(number);
    return found == probe_answers.end() ? doctor::PortProbeAnswer::kSilent : found->second;
  }
  doctor::TlsAnswer Handshake(const std::string& folder, std::string_view address, int port) override {
    handshake_with = folder + " " + std::string(address) + ":" + std::to_string(port);
    return tls;
  }
  doctor::StatusKeys Status() override { return status; }
  long ReadTail(std::string_view path, char* buffer, std::size_t capacity) override {
    const auto found = tails.find(std::string(path));
    if (found == tails.end()) return -1;
    const std::size_t count = std::min(capacity, found->second.size());
    std::memcpy(buffer, found->second.data() + found->second.size() - count, count);
    return static_cast<long>(count);
  }
  std::optional<std::vector<std::string>> ListenersOn(int) override { return listeners; }
  std::string AllowListPath() override { return "/opt/rurivo_d1/Tarvox.ini"; }
  std::vector<std::string> AllowedOrigins() override { return origins; }
  std::optional<std::string> ControlServer() override { return control_server; }
  platform::GroupMembership Group(std::string_view name) override {
    const auto found = groups.find(std::string(name));
    return found == groups.end() ? platform::GroupMembership::kMember : found->second;
  }
  bool Superuser() override { return superuser; }
  doctor::NmsRoute RouteToward(std::string_view, int) override { return route; }
  std::string SendDatagram(std::string_view address, int port) override {
    sent_to = std::string(address) + ":" + std::to_string(port);
    return send_error;
  }

  // A healthy installation: folders writable, a sound record, certificates
  // a year from their end.
  void MakeHealthy() {
    paths["/opt/rurivo_d1"] = {platform::PathKind::kFolder, true};
    paths["/opt/rurivo_d1/log"] = {platform::PathKind::kFolder, true};
    paths["/opt/rurivo_d1/lumocfg.ini"] = {platform::PathKind::kRegularFile, true};
    contents["/opt/rurivo_d1/lumocfg.ini"] = SoundRecord();
    certificates["/opt/rurivo_d1/server2.pem"] = {true, -kDay, 365 * kDay};
    certificates["/opt/rurivo_d1/ca.pem"] = {true, -kDay, 3650 * kDay};
    use_ports = true;
    ports["COM1"] = {"/dev/ttyS0", true, true, true, true, {}};
    ports["COM3"] = {"/dev/ttyUSB0", true, true, true, true, {{42, "varnik"}}};
    paths["/opt/rurivo_d1/Tarvox.ini"] = {platform::PathKind::kRegularFile, true};
    origins = {"http://127.0.0.1:8080"};
  }
};

}  // namespace doctor_test

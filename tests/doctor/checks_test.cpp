// Each check's outcomes over a fake probe, and the report's text, JSON and
// exit status.
#include "doctor/core/checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "doctor/core/report.h"

namespace {

using doctor::Verdict;

constexpr std::int64_t kDay = 86400;

// A record as the agent's writer makes it: COM3, 9600, VAN 127.0.0.1:7001,
// NMS 127.0.0.1:7002, CAT-ID 1234567890.
std::string SoundRecord() {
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
  EXPECT_TRUE(varnik::FormatSettingsRecord(settings, record));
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
    return port_facts;
  }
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
  }
};

TEST(DoctorRegistry, Outcomes) {
  struct Case {
    doctor::HomeDirAnswer answer;
    std::string value;
    Verdict verdict;
    std::string found_part;
  };
  const Case cases[] = {
      {doctor::HomeDirAnswer::kFound, "/opt/rurivo_d1", Verdict::kOk, "HomeDir names /opt/rurivo_d1"},
      {doctor::HomeDirAnswer::kFound, "", Verdict::kFail, "empty"},
      {doctor::HomeDirAnswer::kKeyMissing, "", Verdict::kFail, "registry.ini"},
      {doctor::HomeDirAnswer::kValueMissing, "", Verdict::kFail, "no usable HomeDir"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.home_answer = c.answer;
    probe.home = c.value;
    std::string home;
    const doctor::CheckLine line = doctor::CheckRegistry(probe, home);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    EXPECT_EQ(home, c.verdict == Verdict::kOk ? c.value : "");
    if (c.verdict != Verdict::kOk) {
      EXPECT_NE(line.fix.find("apt install --reinstall"), std::string::npos);
    }
  }
}

TEST(DoctorFolder, Outcomes) {
  struct Case {
    platform::PathFacts facts;
    doctor::Host host;
    Verdict verdict;
    std::string found_part;
    std::string fix_part;
  };
  const Case cases[] = {
      {{platform::PathKind::kFolder, true}, doctor::Host::kLinux, Verdict::kOk, "can write", ""},
      {{platform::PathKind::kMissing, false},
       doctor::Host::kLinux,
       Verdict::kFail,
       "does not exist",
       "reinstall"},
      {{platform::PathKind::kRegularFile, true},
       doctor::Host::kLinux,
       Verdict::kFail,
       "not a folder",
       "move"},
      {{platform::PathKind::kFolder, false},
       doctor::Host::kLinux,
       Verdict::kFail,
       "cannot write",
       "usermod -aG rurivo,dialout"},
      {{platform::PathKind::kFolder, false},
       doctor::Host::kWindows,
       Verdict::kFail,
       "cannot write",
       "icacls \"/f\" /grant *S-1-5-32-545:(OI)(CI)M"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.host = c.host;
    probe.paths["/f"] = c.facts;
    const doctor::CheckLine line = doctor::CheckFolder(probe, "install.folder", "/f");
    EXPECT_EQ(line.name, "install.folder");
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    EXPECT_NE(line.fix.find(c.fix_part), std::string::npos) << line.fix;
  }
}

TEST(DoctorFreeSpace, Outcomes) {
  struct Case {
    std::optional<std::uint64_t> free;
    Verdict verdict;
  };
  const Case cases[] = {
      {std::nullopt, Verdict::kWarn},
      {0, Verdict::kFail},
      {doctor::kFreeSpaceFailBytes - 1, Verdict::kFail},
      {doctor::kFreeSpaceFailBytes, Verdict::kWarn},
      {doctor::kFreeSpaceWarnBytes - 1, Verdict::kWarn},
      {doctor::kFreeSpaceWarnBytes, Verdict::kOk},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.free_bytes = c.free;
    EXPECT_EQ(doctor::CheckFreeSpace(probe, "/f").verdict, c.verdict) << (c.free ? *c.free : 0);
  }
}

TEST(DoctorSettings, Outcomes) {
  const std::string path = "/opt/rurivo_d1/lumocfg.ini";
  struct Case {
    std::optional<platform::PathKind> kind;  // nothing: no file
    std::string bytes;
    Verdict verdict;
    std::string found_part;
  };
  std::string bad_van = SoundRecord();
  bad_van.replace(8, 4, "abcd");
  const Case cases[] = {
      {platform::PathKind::kRegularFile, SoundRecord(), Verdict::kOk,
       "COM3 at 9600, VAN 127.0.0.1:7001, NMS 127.0.0.1:7002, CAT-ID 1234567890"},
      {std::nullopt, "", Verdict::kFail, "does not exist"},
      {platform::PathKind::kOther, "", Verdict::kFail, "not a regular file"},
      {platform::PathKind::kFolder, "", Verdict::kFail, "not a regular file"},
      {platform::PathKind::kRegularFile, "", Verdict::kFail, "the port number (0 of 118 bytes)"},
      {platform::PathKind::kRegularFile, SoundRecord().substr(0, 60), Verdict::kFail,
       "the CAT-ID (60 of 118 bytes)"},
      {platform::PathKind::kRegularFile, bad_van, Verdict::kFail, "the VAN address"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    if (c.kind) {
      probe.paths[path] = {*c.kind, true};
      if (*c.kind == platform::PathKind::kRegularFile) probe.contents[path] = c.bytes;
    }
    varnik::Settings settings;
    bool sound = true;
    const doctor::CheckLine line = doctor::CheckSettings(probe, "/opt/rurivo_d1", settings, sound);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_EQ(sound, c.verdict == Verdict::kOk);
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    if (c.verdict != Verdict::kOk) {
      EXPECT_FALSE(line.fix.empty());
    }
  }
}

TEST(DoctorVanConnect, Outcomes) {
  struct Case {
    std::string address;
    int port;
    doctor::ConnectAnswer answer;
    Verdict verdict;
    std::string found_part;
    bool dialled;
  };
  const Case cases[] = {
      {"127.0.0.1", 7001, doctor::ConnectAnswer::kConnected, Verdict::kOk, "connected to 127.0.0.1:7001",
       true},
      {"127.0.0.1", 7001, doctor::ConnectAnswer::kRefused, Verdict::kFail, "refused", true},
      {"127.0.0.1", 7001, doctor::ConnectAnswer::kTimedOut, Verdict::kFail, "within 10 s", true},
      {"999.1.1.1", 7001, doctor::ConnectAnswer::kBadAddress, Verdict::kFail, "not an IPv4 address", true},
      {"", 7001, doctor::ConnectAnswer::kConnected, Verdict::kFail, "no usable VAN server", false},
      // What older Windows builds wrote for an empty field: the agent dials nothing.
      {"0.0.0.0", 7001, doctor::ConnectAnswer::kConnected, Verdict::kFail, "no usable VAN server", false},
      {"127.0.0.1", 0, doctor::ConnectAnswer::kConnected, Verdict::kFail, "no usable VAN server", false},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.connect = c.answer;
    varnik::Settings settings;
    std::strncpy(settings.m_VanIp.data(), c.address.c_str(), settings.m_VanIp.size() - 1);
    settings.m_VanPort = c.port;
    const doctor::CheckLine line = doctor::CheckVanConnect(probe, settings);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    EXPECT_EQ(!probe.connected_to.empty(), c.dialled);
    if (c.dialled) {
      EXPECT_EQ(probe.connect_limit, 10000);
    }
  }
}

TEST(DoctorCertificate, Outcomes) {
  struct Case {
    doctor::CertificateDates dates;
    Verdict verdict;
    std::string found_part;
  };
  const Case cases[] = {
      {{true, -kDay, 365 * kDay}, Verdict::kOk, "valid for 365 more days"},
      {{true, -kDay, 30 * kDay}, Verdict::kOk, "valid for 30 more days"},
      {{true, -kDay, 30 * kDay - 1}, Verdict::kWarn, "expires in 29 days"},
      {{true, -kDay, 1}, Verdict::kWarn, "expires in 0 days"},
      {{true, -400 * kDay, 0}, Verdict::kFail, "expired 0 days ago"},
      {{true, -400 * kDay, -3 * kDay}, Verdict::kFail, "expired 3 days ago"},
      {{true, 2 * kDay, 400 * kDay}, Verdict::kFail, "not valid for another 2 days"},
      {{true, 1, 400 * kDay}, Verdict::kFail, "not valid for another 1 days"},
      {{false, 0, 0}, Verdict::kFail, "no readable PEM certificate"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.certificates["/h/server2.pem"] = c.dates;
    const doctor::CheckLine line = doctor::CheckCertificate(probe, "van.certificate", "/h/server2.pem");
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    if (c.verdict != Verdict::kOk) {
      EXPECT_NE(line.fix.find("new server2.pem"), std::string::npos) << line.fix;
    }
  }
}

TEST(DoctorClockYear, Outcomes) {
  const std::pair<int, Verdict> cases[] = {
      {2027, Verdict::kOk},   {2025, Verdict::kOk}, {2024, Verdict::kFail},
      {1980, Verdict::kFail}, {2099, Verdict::kOk}, {2100, Verdict::kFail},
  };
  for (const auto& [year, verdict] : cases) {
    FakeProbe probe;
    probe.year = year;
    EXPECT_EQ(doctor::CheckClockYear(probe).verdict, verdict) << year;
  }
}

TEST(DoctorAgent, Outcomes) {
  struct Case {
    doctor::AgentAnswer answer;
    Verdict verdict;
    std::string found_part;
    std::string fix_part;
  };
  const Case cases[] = {
      {doctor::AgentAnswer::kRunning, Verdict::kOk, "is running", ""},
      {doctor::AgentAnswer::kNotRunning, Verdict::kWarn, "not running",
       "systemctl --user start varnik.service"},
      {doctor::AgentAnswer::kHung, Verdict::kFail, "does not answer", "restart"},
      {doctor::AgentAnswer::kUnsafeFolder, Verdict::kFail, "not private", "chmod 700"},
      {doctor::AgentAnswer::kBroken, Verdict::kFail, "stale socket", "restart"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.agent = c.answer;
    const doctor::CheckLine line = doctor::CheckAgent(probe);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    EXPECT_NE(line.fix.find(c.fix_part), std::string::npos) << line.fix;
  }
}

TEST(DoctorTerminalPort, Outcomes) {
  using platform::PortFacts;
  struct Case {
    int port;
    PortFacts facts;
    bool agent_running;
    doctor::Host host;
    Verdict verdict;
    std::string found;
    std::string fix_part;
  };
  const Case cases[] = {
      {3,
       {"/dev/ttyUSB0", true, true, true, true, {{42, "varnik"}}},
       true,
       doctor::Host::kLinux,
       Verdict::kOk,
       "COM3 (/dev/ttyUSB0) is held by the agent (pid 42)",
       ""},
      {3,
       {"/dev/ttyUSB0", true, true, true, true, {}},
       false,
       doctor::Host::kLinux,
       Verdict::kOk,
       "COM3 (/dev/ttyUSB0) is there and free",
       ""},
      {3,
       {"/dev/ttyUSB0", true, true, true, true, {}},
       true,
       doctor::Host::kLinux,
       Verdict::kWarn,
       "COM3 (/dev/ttyUSB0) is free: the running agent does not hold it",
       "restart the agent"},
      {3,
       {"/dev/ttyUSB0", true, true, true, true, {{42, "varnik"}, {77, "minicom"}}},
       true,
       doctor::Host::kLinux,
       Verdict::kFail,
       "COM3 (/dev/ttyUSB0) is held by minicom (pid 77)",
       "kill 77"},
      {3,
       {"/dev/ttyUSB0", true, true, true, true, {{77, "minicom"}}},
       false,
       doctor::Host::kLinux,
       Verdict::kFail,
       "COM3 (/dev/ttyUSB0) is held by minicom (pid 77)",
       "kill 77"},
      {3,
       {"/dev/ttyUSB0", true, true, false, true, {}},
       false,
       doctor::Host::kLinux,
       Verdict::kFail,
       "COM3 (/dev/ttyUSB0): this user may not open it",
       "usermod -aG dialout"},
      {3,
       {"/tmp/file", true, false, true, false, {}},
       false,
       doctor::Host::kLinux,
       Verdict::kFail,
       "COM3 (/tmp/file) is not a device",
       "[SerialPorts]"},
      {3,
       {"/dev/ttyS2", false, false, false, false, {}},
       false,
       doctor::Host::kLinux,
       Verdict::kFail,
       "COM3 (/dev/ttyS2) is not there",
       "COM3=/dev/serial/by-id/"},
      {3,
       {"", false, false, false, false, {}},
       false,
       doctor::Host::kWindows,
       Verdict::kFail,
       "COM3 () is not there",
       "Device Manager"},
      // Windows cannot tell who holds a port without opening it.
      {3,
       {"\\Device\\Serial2", true, true, true, false, {}},
       true,
       doctor::Host::kWindows,
       Verdict::kOk,
       "COM3 (\\Device\\Serial2) is there",
       ""},
      {0, {}, false, doctor::Host::kLinux, Verdict::kFail, "the settings name no port (0)", "Configure"},
      {100, {}, false, doctor::Host::kLinux, Verdict::kFail, "the settings name no port (100)", "Configure"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.host = c.host;
    probe.port_facts = c.facts;
    varnik::Settings settings;
    settings.m_PortNumber = c.port;
    const doctor::CheckLine line = doctor::CheckTerminalPort(probe, settings, c.agent_running);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_EQ(line.found, c.found);
    EXPECT_NE(line.fix.find(c.fix_part), std::string::npos) << line.fix;
    EXPECT_EQ(probe.port_asked, c.port >= 1 && c.port <= 99 ? "COM" + std::to_string(c.port) : "");
  }
}

TEST(DoctorNms, AddressOutcomes) {
  struct Case {
    doctor::NmsRoute route;
    Verdict verdict;
    std::string found;
  };
  const Case cases[] = {
      // The agent names the last address that is not loopback.
      {{{"10.0.0.1", "127.0.1.1", "192.168.0.7"}, "10.0.0.1"},
       Verdict::kOk,
       "the NMS report carries 192.168.0.7"},
      {{{"192.168.0.7", "127.0.1.1"}, ""}, Verdict::kOk, "the NMS report carries 192.168.0.7"},
      // Only loopback names: the local address of the way to the server.
      {{{"127.0.1.1"}, "10.1.2.3"}, Verdict::kOk, "the NMS report carries 10.1.2.3"},
      {{{"127.0.1.1"}, "127.0.0.1"},
       Verdict::kWarn,
       "the NMS report would carry the loopback address 127.0.0.1"},
      {{{}, ""}, Verdict::kWarn, "the NMS report would carry no address"},
      // A text too long for an address is not taken.
      {{{"1234567890123456789"}, ""}, Verdict::kWarn, "the NMS report would carry no address"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.route = c.route;
    const doctor::CheckLine line = doctor::CheckNmsAddress(probe, varnik::Settings{});
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_EQ(line.found.rfind(c.found, 0), 0U) << line.found;
  }
}

TEST(DoctorNms, SendOutcomes) {
  struct Case {
    std::string address;
    int port;
    std::string error;
    Verdict verdict;
    std::string found;
  };
  const Case cases[] = {
      {"127.0.0.1", 7002, "", Verdict::kOk, "a datagram was sent to 127.0.0.1:7002"},
      {"10.9.9.9", 7002, "Network is unreachable", Verdict::kFail,
       "a datagram to 10.9.9.9:7002 could not be sent: Network is unreachable"},
      {"", 7002, "", Verdict::kFail, "no usable NMS server in the settings (:7002)"},
      {"0.0.0.0", 7002, "", Verdict::kFail, "no usable NMS server in the settings (:7002)"},
      {"127.0.0.1", 70000, "", Verdict::kFail, "no usable NMS server in the settings (127.0.0.1:70000)"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.send_error = c.error;
    varnik::Settings settings;
    std::strncpy(settings.m_NmsIp.data(), c.address.c_str(), settings.m_NmsIp.size() - 1);
    settings.m_NmsPort = c.port;
    const doctor::CheckLine line = doctor::CheckNmsSend(probe, settings);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_EQ(line.found, c.found);
    EXPECT_EQ(probe.sent_to.empty(), c.found.rfind("no usable", 0) == 0);
  }
}

TEST(DoctorRun, HealthyIsAllOkInOrder) {
  FakeProbe probe;
  probe.MakeHealthy();
  const std::vector<doctor::CheckLine> lines = doctor::RunChecks(probe);
  std::vector<std::string> names;
  for (const doctor::CheckLine& line : lines) {
    names.push_back(line.name);
    EXPECT_EQ(line.verdict, Verdict::kOk) << line.name << ": " << line.found;
  }
  const std::vector<std::string> expected = {
      "clock.year", "agent",         "install.registry", "install.folder", "install.log", "install.space",
      "settings",   "terminal.port", "van.connect",      "nms.address",    "nms.send",    "van.certificate",
      "van.ca"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(probe.connected_to, "127.0.0.1:7001");
  EXPECT_EQ(probe.sent_to, "127.0.0.1:7002");
  EXPECT_EQ(doctor::ExitStatus(lines), 0);
}

TEST(DoctorRun, WhatCannotBeCheckedIsNamed) {
  FakeProbe probe;
  probe.MakeHealthy();
  probe.contents["/opt/rurivo_d1/lumocfg.ini"] = "";
  std::vector<doctor::CheckLine> lines = doctor::RunChecks(probe);
  EXPECT_TRUE(probe.connected_to.empty());
  bool saw = false;
  for (const doctor::CheckLine& line : lines) {
    if (line.name == "van.connect") {
      saw = true;
      EXPECT_EQ(line.verdict, Verdict::kWarn);
      EXPECT_EQ(line.found, "not checked: settings failed");
    }
  }
  EXPECT_TRUE(saw);
  EXPECT_EQ(doctor::ExitStatus(lines), 2);

  FakeProbe no_registry;
  no_registry.home_answer = doctor::HomeDirAnswer::kKeyMissing;
  lines = doctor::RunChecks(no_registry);
  EXPECT_EQ(lines.back().name, "van.ca");
  EXPECT_EQ(lines.back().found, "not checked: install.registry failed");
}

TEST(DoctorReport, ExitStatus) {
  struct Case {
    std::vector<Verdict> verdicts;
    int status;
  };
  const Case cases[] = {
      {{}, 0},
      {{Verdict::kOk, Verdict::kOk}, 0},
      {{Verdict::kOk, Verdict::kWarn}, 1},
      {{Verdict::kFail, Verdict::kWarn}, 2},
      {{Verdict::kWarn, Verdict::kOk, Verdict::kFail}, 2},
  };
  for (const Case& c : cases) {
    std::vector<doctor::CheckLine> lines;
    for (const Verdict v : c.verdicts) lines.push_back({"n", v, "f", "x"});
    EXPECT_EQ(doctor::ExitStatus(lines), c.status);
  }
}

TEST(DoctorReport, TextAndJson) {
  const std::vector<doctor::CheckLine> lines = {
      {"a", Verdict::kOk, "fine", ""},
      {"long.name", Verdict::kFail, "say \"no\"\\\n", "do\tthis"},
  };
  EXPECT_EQ(doctor::FormatText(lines),
            "OK   a          fine\n"
            "FAIL long.name  say \"no\"\\\n\n"
            "                fix: do\tthis\n");
  EXPECT_EQ(doctor::FormatJson(lines),
            "{\"checks\":[{\"name\":\"a\",\"verdict\":\"OK\",\"found\":\"fine\",\"fix\":\"\"},"
            "{\"name\":\"long.name\",\"verdict\":\"FAIL\",\"found\":\"say \\\"no\\\"\\\\\\u000a\","
            "\"fix\":\"do\\u0009this\"}],\"exit\":2}\n");
}

}  // namespace

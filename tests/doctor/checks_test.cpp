// Each check's outcomes over a fake probe, and the report's text, JSON and
// exit status.
#include "doctor/core/checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/handshake_policy.h"
#include "doctor/core/report.h"
#include "fake_probe.h"
#include "linux/host_options.h"

namespace {

using doctor::Verdict;

using doctor_test::FakeProbe;
using doctor_test::kDay;
using doctor_test::SoundRecord;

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

// The sweep over COM1 to COM10: which ports are probed (never one that is
// held, none while the agent runs), the lines and the summary.
TEST(DoctorTerminalSweep, Outcomes) {
  using Answer = doctor::PortProbeAnswer;
  const platform::PortFacts free_port{"/dev/ttyS0", true, true, true, true, {}};
  auto free_at = [](const std::string& device) {
    return platform::PortFacts{device, true, true, true, true, {}};
  };
  struct Case {
    std::string what;
    std::map<std::string, platform::PortFacts> ports;
    std::map<int, Answer> answers;
    bool agent_running;
    int configured;
    std::vector<int> probed;
    Verdict verdict;
    std::string summary;
    std::map<std::string, std::string> port_lines;  // name -> what the line begins with
    std::string logged_answer = {};
  };
  const Case cases[] = {
      {"the terminal on COM3 behind a silent COM1",
       {{"COM1", free_port}, {"COM3", free_at("/dev/ttyUSB0")}},
       {{3, Answer::kAnswered}},
       false,
       3,
       {1, 3},
       Verdict::kOk,
       "found the terminal on COM3 (COM1 silent), the settings' port",
       {{"terminal.COM1", "OK COM1 (/dev/ttyS0) is free and silent to the probe"},
        {"terminal.COM3", "OK COM3 (/dev/ttyUSB0): the terminal answered the probe"}}},
      {"found elsewhere than the settings say: the agent's probe moves there",
       {{"COM2", free_port}},
       {{2, Answer::kAnswered}},
       false,
       1,
       {2},
       Verdict::kOk,
       "found the terminal on COM2; the settings name COM1: the agent's own probe finds it there",
       {}},
      {"found on COM10, which the agent never probes",
       {{"COM10", free_port}},
       {{10, Answer::kAnswered}},
       false,
       1,
       {10},
       Verdict::kWarn,
       "found the terminal on COM10, which the agent never probes; the settings name COM1",
       {}},
      {"the ports after the one that answered are left alone",
       {{"COM2", free_port}, {"COM4", free_port}},
       {{2, Answer::kAnswered}},
       false,
       2,
       {2},
       Verdict::kOk,
       "found the terminal on COM2, the settings' port",
       {{"terminal.COM4", "OK COM4 (/dev/ttyS0) is there and free (not probed)"}}},
      {"no terminal on any port",
       {{"COM1", free_port}, {"COM2", free_port}},
       {},
       false,
       1,
       {1, 2},
       Verdict::kFail,
       "no terminal answered the probe on any port (COM1 silent, COM2 silent)",
       {}},
      {"no port at all",
       {},
       {},
       false,
       1,
       {},
       Verdict::kFail,
       "no terminal answered the probe on any port (no port is there)",
       {}},
      {"a port held by another program is named and never opened",
       {{"COM1", {"/dev/ttyS0", true, true, true, true, {{77, "minicom"}}}}, {"COM2", free_port}},
       {{2, Answer::kAnswered}},
       false,
       2,
       {2},
       Verdict::kOk,
       "found the terminal on COM2 (COM1 held by minicom), the settings' port",
       {{"terminal.COM1", "WARN COM1 (/dev/ttyS0) is held by minicom (pid 77)"}}},
      {"a port this user may not open is not probed",
       {{"COM1", {"/dev/ttyS0", true, true, false, true, {}}}},
       {},
       false,
       1,
       {},
       Verdict::kFail,
       "no terminal answered the probe on any port (COM1 not permitted)",
       {{"terminal.COM1", "WARN COM1 (/dev/ttyS0): this user may not open it"}}},
      {"a port that does not open (Windows: another program's), one that turns out absent, one refused",
       {{"COM1", {"\\Device\\Serial0", true, true, true, false, {}}},
        {"COM2", {"\\Device\\Serial1", true, true, true, false, {}}},
        {"COM4", {"\\Device\\Serial3", true, true, true, false, {}}},
        {"COM5", {"\\Device\\Serial4", true, true, true, false, {}}}},
       {{1, Answer::kInUse}, {2, Answer::kAbsent}, {4, Answer::kDenied}, {5, Answer::kNotOpened}},
       false,
       1,
       {1, 2, 4, 5},
       Verdict::kFail,
       "no terminal answered the probe on any port (COM1 in use, COM4 not permitted, COM5 cannot be opened)",
       {{"terminal.COM1", "WARN COM1 (\\Device\\Serial0) is in use by another program"},
        {"terminal.COM4", "WARN COM4 (\\Device\\Serial3): this user may not open it"},
        {"terminal.COM5", "WARN COM5 (\\Device\\Serial4) cannot be opened"}}},
      {"the agent runs: nothing is probed, its port is named",
       {{"COM1", free_port}, {"COM3", {"/dev/ttyUSB0", true, true, true, true, {{42, "varnik-desktop"}}}}},
       {},
       true,
       3,
       {},
       Verdict::kOk,
       "the agent holds COM3 (pid 42); no port is probed while it runs",
       {{"terminal.COM1", "OK COM1 (/dev/ttyS0) is there and free (not probed while the agent runs)"},
        {"terminal.COM3", "OK COM3 (/dev/ttyUSB0) is held by an agent (pid 42)"}}},
      {"two agents, each on a port of its own",
       {{"COM1", {"/dev/ttyS0", true, true, true, true, {{7, "varnik"}}}},
        {"COM3", {"/dev/ttyUSB0", true, true, true, true, {{42, "varnik-desktop"}}}}},
       {},
       true,
       3,
       {},
       Verdict::kWarn,
       "agents hold COM1 (pid 7), COM3 (pid 42): more than one agent runs",
       {}},
      {"the agent runs where holders cannot be seen (Windows)",
       {{"COM3", {"\\Device\\Serial2", true, true, true, false, {}}}},
       {},
       true,
       3,
       {},
       Verdict::kOk,
       "the agent runs: no port is probed",
       {}},
      {"the same, with the agent's last probe answer in today's log",
       {{"COM3", {"\\Device\\Serial2", true, true, true, false, {}}}},
       {},
       true,
       3,
       {},
       Verdict::kOk,
       "the agent runs; by today's log its probe found the terminal on COM3 at 09:12:44 (no port is probed",
       {},
       "COM3 at 09:12:44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProbe probe;
    probe.use_ports = true;
    probe.ports = c.ports;
    probe.probe_answers = c.answers;
    varnik::Settings settings;
    settings.m_PortNumber = c.configured;
    const std::vector<doctor::CheckLine> lines =
        doctor::CheckTerminalSweep(probe, settings, c.agent_running, c.logged_answer);
    EXPECT_EQ(probe.probed, c.probed);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().name, "terminal.probe");
    EXPECT_EQ(lines.back().verdict, c.verdict) << lines.back().found;
    EXPECT_EQ(lines.back().found.rfind(c.summary, 0), 0U) << lines.back().found;
    EXPECT_EQ(lines.back().verdict == Verdict::kOk, lines.back().fix.empty());
    for (const auto& [name, begins] : c.port_lines) {
      bool seen = false;
      for (const doctor::CheckLine& line : lines) {
        if (line.name != name) continue;
        seen = true;
        const std::string text = std::string(doctor::VerdictText(line.verdict)) + " " + line.found;
        EXPECT_EQ(text.rfind(begins, 0), 0U) << text;
      }
      EXPECT_TRUE(seen) << name;
    }
    // One line per port that is there, then the summary.
    std::size_t absent = 0;
    for (const auto& [number, answer] : c.answers) absent += answer == Answer::kAbsent ? 1 : 0;
    EXPECT_EQ(lines.size(), c.ports.size() - absent + 1);
  }
}

TEST(DoctorVanTls, Outcomes) {
  using Kind = doctor::TlsAnswer::Kind;
  struct Case {
    doctor::TlsAnswer answer;
    Verdict verdict;
    std::string found_part;
    std::string fix_part;
  };
  const Case cases[] = {
      {{Kind::kDone, "127.0.0.1", false, "", 20000},
       Verdict::kOk,
       "TLS handshake with 127.0.0.1:7001 done; its certificate names 127.0.0.1 (the address dialled)",
       ""},
      {{Kind::kDone, "van.example.com", true, "", 20000},
       Verdict::kOk,
       "names van.example.com (Varnik.ini's ServerName)",
       ""},
      // A server that takes the connection and drips, or says nothing.
      {{Kind::kTimedOut, "127.0.0.1", false, "", 20000},
       Verdict::kFail,
       "127.0.0.1:7001 took the connection but did not finish the TLS handshake within 20 s (the agent's "
       "limit)",
       "ask the VAN"},
      {{Kind::kFailed, "127.0.0.1", false, "IP address mismatch", 20000},
       Verdict::kFail,
       "the server's certificate did not pass (IP address mismatch); it must name 127.0.0.1 (the address "
       "dialled)",
       "ServerName="},
      {{Kind::kFailed, "van.example.com", true, "unable to get local issuer certificate", 20000},
       Verdict::kFail,
       "(unable to get local issuer certificate); it must name van.example.com (Varnik.ini's ServerName)",
       "check ServerName in Varnik.ini"},
      {{Kind::kFailed, "127.0.0.1", false, "", 20000},
       Verdict::kFail,
       "the server broke it off",
       "server2.pem"},
      {{Kind::kUnusableName, "*.example.com", true, "", 20000},
       Verdict::kFail,
       "Varnik.ini's ServerName '*.example.com' is neither a host name nor an address",
       "[VAN] ServerName="},
      {{Kind::kNoClientKey, "127.0.0.1", false, "", 20000},
       Verdict::kFail,
       "server2.pem holds no certificate with an unencrypted key",
       "no pass phrase"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.tls = c.answer;
    varnik::Settings settings;
    std::strcpy(settings.m_VanIp.data(), "127.0.0.1");
    settings.m_VanPort = 7001;
    const doctor::CheckLine line = doctor::CheckVanTls(probe, "/opt/rurivo_d1", settings);
    EXPECT_EQ(line.name, "van.tls");
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    EXPECT_NE(line.fix.find(c.fix_part), std::string::npos) << line.fix;
    EXPECT_EQ(probe.handshake_with, "/opt/rurivo_d1 127.0.0.1:7001");
  }
}

TEST(DoctorAgentStatus, Outcomes) {
  struct Case {
    doctor::StatusKeys keys;
    bool agent_running;
    Verdict verdict;
    std::string found;
  };
  const Case cases[] = {
      {{true, "1", "1", ""},
       true,
       Verdict::kOk,
       "AppStatus 1, CardStatus 1, SignStatus - (the last request was answered)"},
      {{true, "2", "", "2"},
       true,
       Verdict::kOk,
       "AppStatus 2, CardStatus -, SignStatus 2 (the last request was refused or cancelled)"},
      {{true, "0", "", ""},
       false,
       Verdict::kOk,
       "AppStatus 0, CardStatus -, SignStatus - (a request under way, or none since the start)"},
      {{true, "7", "1", ""},
       true,
       Verdict::kWarn,
       "AppStatus 7, CardStatus 1, SignStatus -: a value other than"},
      {{true, "", "", ""},
       true,
       Verdict::kFail,
       "AppStatus -, CardStatus -, SignStatus -: the running agent wrote no"},
      {{false, "", "", ""},
       true,
       Verdict::kFail,
       "the status file Reqstatus.ini is missing although the agent runs"},
      {{false, "", "", ""}, false, Verdict::kOk, "no status file yet"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.status = c.keys;
    const doctor::CheckLine line = doctor::CheckAgentStatus(probe, c.agent_running);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_EQ(line.found.rfind(c.found, 0), 0U) << line.found;
  }
}

TEST(DoctorAgentLog, Outcomes) {
  const std::string path = "/opt/rurivo_d1/log/VUR20270102.log";
  struct Case {
    std::optional<std::string> log;  // nothing: no log today
    Verdict verdict;
    std::string found;
    std::string logged = {};  // where and when the terminal last answered, unless its line was lost since
  };
  const Case cases[] = {
      {std::nullopt, Verdict::kOk, "no log today (VUR20270102.log)"},
      {"08:00:01 > COM1: the terminal answered the probe\n09:12:44 > COM3: the terminal answered the probe\n",
       Verdict::kOk, "VUR20270102.log: the terminal last answered the probe at 09:12:44 on COM3",
       "COM3 at 09:12:44"},
      {"09:12:44 > COM3: the terminal answered the probe\n09:30:00 > COM3: the terminal's line is gone; it "
       "is "
       "opened again when the device comes back\n",
       Verdict::kWarn,
       "VUR20270102.log: the terminal's line was lost at 09:30:00 (COM3) and has not come back; it last "
       "answered "
       "the probe at 09:12:44 on COM3"},
      {"09:30:00 > COM3: the terminal's line is gone; it is opened again\n09:31:00 > COM3: the terminal's "
       "line is "
       "back\n",
       Verdict::kOk, "VUR20270102.log: no line about the terminal's answer today"},
      // A last line cut short by a writer still at it is read as far as it goes.
      {"09:12:44 > COM3: the terminal answered the probe\n09:13:0", Verdict::kOk,
       "VUR20270102.log: the terminal last answered the probe at 09:12:44 on COM3", "COM3 at 09:12:44"},
      {"", Verdict::kOk, "VUR20270102.log: no line about the terminal's answer today"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    if (c.log) {
      probe.paths[path] = {platform::PathKind::kRegularFile, true};
      probe.tails[path] = *c.log;
    }
    std::string logged;
    const doctor::CheckLine line = doctor::CheckAgentLog(probe, "/opt/rurivo_d1", &logged);
    EXPECT_EQ(line.name, "agent.log");
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_EQ(line.found.rfind(c.found, 0), 0U) << line.found;
  }
  // Only the end of a long log is read, and its last answer is found there.
  FakeProbe probe;
  probe.paths[path] = {platform::PathKind::kRegularFile, true};
  probe.tails[path] =
      std::string(3 * doctor::kLogTailBytes, 'x') + "\n11:00:00 > COM2: the terminal answered the probe\n";
  EXPECT_NE(doctor::CheckAgentLog(probe, "/opt/rurivo_d1").found.find("at 11:00:00 on COM2"),
            std::string::npos);
  // A FIFO in the log's place is not read.
  probe.paths[path] = {platform::PathKind::kOther, true};
  EXPECT_EQ(doctor::CheckAgentLog(probe, "/opt/rurivo_d1").verdict, Verdict::kWarn);
}

TEST(DoctorControl, OriginOutcomes) {
  struct Case {
    std::optional<platform::PathKind> file;
    std::vector<std::string> origins;
    Verdict verdict;
    std::string found_part;
    bool listed;
  };
  const Case cases[] = {
      {std::nullopt, {}, Verdict::kOk, "no /opt/rurivo_d1/Tarvox.ini: no web page may use", false},
      {platform::PathKind::kRegularFile,
       {},
       Verdict::kOk,
       "lists no origin: every web page is refused",
       false},
      {platform::PathKind::kRegularFile,
       {"http://127.0.0.1:8080", "http://localhost"},
       Verdict::kOk,
       "2 origins, all on this PC",
       true},
      {platform::PathKind::kRegularFile,
       {"https://pos.example.com"},
       Verdict::kWarn,
       "1 origin well-formed; https://pos.example.com is not on this PC: Chromium asks the user once per "
       "site",
       true},
      {platform::PathKind::kRegularFile,
       {"http://pos.example.com"},
       Verdict::kFail,
       "'http://pos.example.com' is plain http on another host",
       true},
      {platform::PathKind::kRegularFile,
       {"https://pos.example.com/index.html"},
       Verdict::kFail,
       "'https://pos.example.com/index.html' is not an origin (scheme://host[:port], no path)",
       true},
      {platform::PathKind::kRegularFile, {"ftp://127.0.0.1"}, Verdict::kFail, "is not an origin", true},
      {platform::PathKind::kRegularFile, {"null"}, Verdict::kWarn, "'null' lets every file:// page", true},
      {platform::PathKind::kOther, {}, Verdict::kFail, "is not a regular file", false},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    if (c.file) probe.paths["/opt/rurivo_d1/Tarvox.ini"] = {*c.file, true};
    probe.origins = c.origins;
    bool listed = !c.listed;
    const doctor::CheckLine line = doctor::CheckControlOrigins(probe, listed);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(line.verdict == Verdict::kOk, line.fix.empty());
  }
}

TEST(DoctorControl, HostOutcomes) {
  // The doctor's idea of the host's port is the host's own.
  EXPECT_EQ(doctor::kControlHostPort, tarvox::host::kDefaultPort);
  struct Case {
    doctor::ConnectAnswer answer;
    std::optional<std::vector<std::string>> listeners;
    bool origins_listed;
    Verdict verdict;
    std::string found_part;
  };
  const Case cases[] = {
      {doctor::ConnectAnswer::kConnected, std::vector<std::string>{"127.0.0.1"}, true, Verdict::kOk,
       "tarvox-host answers on 127.0.0.1:27949 and listens there only"},
      {doctor::ConnectAnswer::kConnected, std::vector<std::string>{"0.0.0.0"}, true, Verdict::kFail,
       "port 27949 is listened on at 0.0.0.0: other PCs could reach it"},
      {doctor::ConnectAnswer::kConnected, std::vector<std::string>{"127.0.0.1", "::"}, true, Verdict::kFail,
       "listened on at ::"},
      {doctor::ConnectAnswer::kRefused, std::vector<std::string>{}, true, Verdict::kWarn,
       "tarvox-host is not running on 127.0.0.1:27949: the allowed web pages get no control"},
      {doctor::ConnectAnswer::kRefused, std::vector<std::string>{}, false, Verdict::kOk,
       "tarvox-host is not running (no web page is allowed"},
      {doctor::ConnectAnswer::kConnected, std::nullopt, true, Verdict::kOk, "answers on 127.0.0.1:27949"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.control_connect = c.answer;
    probe.listeners = c.listeners;
    const doctor::CheckLine line = doctor::CheckControlHost(probe, c.origins_listed);
    EXPECT_TRUE(probe.control_asked);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
  }
}

TEST(DoctorControl, RegistrationOutcomes) {
  const std::string dll = "C:\\Program Files\\RURIVO_D1\\Tarvox.dll";
  struct Case {
    std::optional<std::string> server;
    bool file_there;
    Verdict verdict;
    std::string found_part;
  };
  const Case cases[] = {
      {dll, true, Verdict::kOk, "registered with " + dll},
      {dll, false, Verdict::kFail, ", which is not there"},
      {std::nullopt, false, Verdict::kWarn, "is not registered"},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.host = doctor::Host::kWindows;
    probe.control_server = c.server;
    if (c.file_there) probe.paths[dll] = {platform::PathKind::kRegularFile, false};
    const doctor::CheckLine line = doctor::CheckControlRegistered(probe);
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    if (c.verdict != Verdict::kOk) {
      EXPECT_NE(line.fix.find("regsvr32"), std::string::npos);
    }
  }
}

TEST(DoctorGroups, Outcomes) {
  using M = platform::GroupMembership;
  struct Case {
    M rurivo;
    M dialout;
    bool superuser;
    Verdict verdict;
    std::string found_part;
    std::string fix_part;
  };
  const Case cases[] = {
      {M::kMember, M::kMember, false, Verdict::kOk, "this user is in rurivo and dialout", ""},
      {M::kNotMember, M::kMember, false, Verdict::kFail, "not in rurivo: the settings and the log",
       "usermod -aG"},
      {M::kMember, M::kNotMember, false, Verdict::kFail, "not in dialout: the terminal's port",
       "usermod -aG"},
      {M::kNextLogin, M::kNextLogin, false, Verdict::kWarn,
       "added to rurivo, dialout, but this session began", "log out and in"},
      {M::kNoSuchGroup, M::kMember, false, Verdict::kFail, "no group rurivo on this PC", "--reinstall"},
      {M::kNotMember, M::kNoSuchGroup, true, Verdict::kOk, "run as root", ""},
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.groups = {{"rurivo", c.rurivo}, {"dialout", c.dialout}};
    probe.superuser = c.superuser;
    const doctor::CheckLine line = doctor::CheckGroups(probe);
    EXPECT_EQ(line.name, "install.groups");
    EXPECT_EQ(line.verdict, c.verdict) << line.found;
    EXPECT_NE(line.found.find(c.found_part), std::string::npos) << line.found;
    EXPECT_NE(line.fix.find(c.fix_part), std::string::npos) << line.fix;
  }
}

TEST(DoctorRun, HealthyIsAllOkInOrder) {
  for (const doctor::Host host : {doctor::Host::kLinux, doctor::Host::kWindows}) {
    FakeProbe probe;
    probe.host = host;
    probe.MakeHealthy();
    probe.control_server = "C:\\RURIVO_D1\\Tarvox.dll";
    probe.paths["C:\\RURIVO_D1\\Tarvox.dll"] = {platform::PathKind::kRegularFile, false};
    const std::vector<doctor::CheckLine> lines = doctor::RunChecks(probe);
    std::vector<std::string> names;
    for (const doctor::CheckLine& line : lines) {
      names.push_back(line.name);
      EXPECT_EQ(line.verdict, Verdict::kOk) << line.name << ": " << line.found;
    }
    std::vector<std::string> expected = {"clock.year", "agent", "agent.status", "install.registry"};
    if (host == doctor::Host::kLinux) expected.push_back("install.groups");
    for (const char* name :
         {"install.folder", "install.log", "install.space", "agent.log", "settings", "terminal.port",
          "terminal.COM1", "terminal.COM3", "terminal.probe", "van.connect", "van.certificate", "van.ca",
          "van.tls", "nms.address", "nms.send", "control.origins"}) {
      expected.push_back(name);
    }
    expected.push_back(host == doctor::Host::kLinux ? "control.host" : "control.registered");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(probe.connected_to, "127.0.0.1:7001");
    EXPECT_EQ(probe.sent_to, "127.0.0.1:7002");
    // The agent runs: no port was probed.
    EXPECT_TRUE(probe.probed.empty());
    EXPECT_EQ(probe.handshake_with, "/opt/rurivo_d1 127.0.0.1:7001");
    EXPECT_EQ(doctor::ExitStatus(lines), 0);
  }
}

TEST(DoctorRun, TheLogNamesTheAgentsPortWhereHoldersAreNotShown) {
  FakeProbe probe;
  probe.host = doctor::Host::kWindows;
  probe.MakeHealthy();
  probe.ports["COM1"] = {"\\Device\\Serial0", true, true, true, false, {}};
  probe.ports["COM3"] = {"\\Device\\Serial2", true, true, true, false, {}};
  const std::string log = "/opt/rurivo_d1/log/VUR20270102.log";
  probe.paths[log] = {platform::PathKind::kRegularFile, true};
  probe.tails[log] = "09:12:44 > COM3: the terminal answered the probe\n";
  for (const doctor::CheckLine& line : doctor::RunChecks(probe)) {
    if (line.name == "terminal.probe") {
      EXPECT_EQ(line.found,
                "the agent runs; by today's log its probe found the terminal on COM3 at 09:12:44 (no port is "
                "probed while it runs)");
    }
  }
  EXPECT_TRUE(probe.probed.empty());
}

TEST(DoctorRun, WhatCannotBeCheckedIsNamed) {
  FakeProbe probe;
  probe.MakeHealthy();
  probe.contents["/opt/rurivo_d1/lumocfg.ini"] = "";
  std::vector<doctor::CheckLine> lines = doctor::RunChecks(probe);
  EXPECT_TRUE(probe.connected_to.empty());
  EXPECT_TRUE(probe.handshake_with.empty());
  std::map<std::string, std::string> found;
  for (const doctor::CheckLine& line : lines) {
    found[line.name] = line.found;
    if (line.found.rfind("not checked: ", 0) == 0) {
      EXPECT_EQ(line.verdict, Verdict::kWarn);
    }
  }
  EXPECT_EQ(found["van.connect"], "not checked: settings failed");
  EXPECT_EQ(found["terminal.probe"], "not checked: settings failed");
  EXPECT_EQ(found["van.tls"], "not checked: settings failed");
  EXPECT_EQ(doctor::ExitStatus(lines), 2);

  // The handshake waits on the connection and on both certificate files.
  struct Case {
    std::function<void(FakeProbe&)> fault;
    std::string why;
  };
  const Case cases[] = {
      {[](FakeProbe& p) { p.connect = doctor::ConnectAnswer::kRefused; }, "not checked: van.connect failed"},
      {[](FakeProbe& p) {
         p.certificates["/opt/rurivo_d1/server2.pem"] = {true, -400 * kDay, -kDay};
       },
       "not checked: van.certificate failed"},
      {[](FakeProbe& p) { p.certificates.erase("/opt/rurivo_d1/ca.pem"); }, "not checked: van.ca failed"},
  };
  for (const Case& c : cases) {
    FakeProbe faulty;
    faulty.MakeHealthy();
    c.fault(faulty);
    for (const doctor::CheckLine& line : doctor::RunChecks(faulty)) {
      if (line.name == "van.tls") {
        EXPECT_EQ(line.found, c.why);
      }
    }
    EXPECT_TRUE(faulty.handshake_with.empty()) << c.why;
  }
  // A certificate near its end is still used for the handshake.
  FakeProbe near_end;
  near_end.MakeHealthy();
  near_end.certificates["/opt/rurivo_d1/server2.pem"] = {true, -400 * kDay, 5 * kDay};
  doctor::RunChecks(near_end);
  EXPECT_FALSE(near_end.handshake_with.empty());

  FakeProbe no_registry;
  no_registry.home_answer = doctor::HomeDirAnswer::kKeyMissing;
  lines = doctor::RunChecks(no_registry);
  bool skipped_nms = false;
  for (const doctor::CheckLine& line : lines) {
    if (line.name == "nms.send") skipped_nms = line.found == "not checked: install.registry failed";
  }
  EXPECT_TRUE(skipped_nms);
  // The browser control does not hang on the registry.
  EXPECT_EQ(lines.back().name, "control.host");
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

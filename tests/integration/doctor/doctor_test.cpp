// varnik-doctor on a private installation: a healthy one, then each fault
// planted in turn, with the line it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "agent_fixture.h"

namespace integration {
namespace {

// An openssl ca date `days` from now.
std::string CaDate(int days) {
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d%H%M%SZ", &parts);
  return text;
}

class Doctor : public AgentSystem {
 protected:
  void SetUp() override {
    AgentSystem::SetUp();
    // A terminal at COM1 (the settings' port), answering the agent's probe.
    terminal_line_ = dir_.File("ttyCOM1");
    StartTerminal(terminal_line_, "answer-probe \"@\"\n");
    WriteRegistry({{1, terminal_line_}});
    // The VAN server's certificate and the agent's, from one test CA.
    MakeDatedCertificate("server", -1, 400);
    MakeDatedCertificate("server2", -1, 400);
  }

  void MakeDatedCertificate(const std::string& name, int from_days, int to_days) {
    const RunResult made = integration::Run(
        {"/bin/bash", testing_support::SourceDir() + "/tests/integration/doctor/make-dated-cert", install_,
         name, CaDate(from_days), CaDate(to_days)},
        Env(), logs_);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  std::string terminal_line_;
  int held_ = -1;

  // A VAN server that takes the doctor's two connections: the first closed
  // at once, the second a full TLS handshake.
  int ListeningVan() { return StartVan("accept N\nexpect-close\naccept TLS\nexpect-close\n"); }

  RunResult Diagnose(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {Program("doctor/varnik-doctor")};
    argv.insert(argv.end(), args.begin(), args.end());
    return integration::Run(argv, Env(), logs_);
  }

  // The printed line of check `name`, with its fix line when it has one.
  static std::string LineOf(const std::string& out, const std::string& name) {
    std::size_t at = 0;
    while ((at = out.find(name, at)) != std::string::npos) {
      const std::size_t start = out.rfind('\n', at) == std::string::npos ? 0 : out.rfind('\n', at) + 1;
      if (at - start == 5) {
        std::size_t end = out.find('\n', at);
        if (end != std::string::npos && out.compare(end + 1, 5, "     ") == 0) end = out.find('\n', end + 1);
        return out.substr(start, end - start);
      }
      at += name.size();
    }
    return {};
  }
};

TEST_F(Doctor, HealthyInstallationIsAllOk) {
  // The agent running on a terminal at COM1, the NMS server on loopback.
  auto listener = std::make_unique<Process>();
  ASSERT_TRUE(listener->Start({Program("tools/nmslisten/nmslisten"), "--count", "3", "--timeout", "60"},
                              Env(), logs_, "nmslisten"));
  ASSERT_TRUE(listener->WaitForOutput("nmslisten: port ", std::chrono::seconds(10)));
  const std::string announced = listener->Stdout();
  const int nms_port = std::atoi(announced.c_str() + announced.find("nmslisten: port ") + 16);
  Process* nms = listener.get();
  processes_.push_back(std::move(listener));
  WriteSettings(1, "127.0.0.1", ListeningVan(), "127.0.0.1", nms_port);
  StartAgent();
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();

  const auto started = std::chrono::steady_clock::now();
  const RunResult run = Diagnose();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << run.out << "(the whole run took " << elapsed.count() << " ms)\n";
  // Where this PC's host name maps only to loopback (as on many a test
  // machine) the agent's report would carry 127.0.0.1: then, and only then,
  // that line is a WARN.
  const std::string address = LineOf(run.out, "nms.address");
  const bool loopback_only = address.rfind("WARN ", 0) == 0;
  if (loopback_only) {
    EXPECT_NE(address.find("would carry the loopback address 127.0.0.1"), std::string::npos) << address;
  } else {
    EXPECT_EQ(address.rfind("OK   nms.address       the NMS report carries ", 0), 0U) << address;
    EXPECT_EQ(address.find("carries 127."), std::string::npos) << address;
  }
  EXPECT_EQ(run.status, loopback_only ? 1 : 0) << run.out;
  // The doctor's datagram reached the NMS server: an empty one.
  EXPECT_TRUE(nms->WaitForOutput(": 0 bytes from 127.0.0.1:", std::chrono::seconds(10))) << nms->Stdout();
  for (const char* name :
       {"clock.year", "agent", "install.registry", "install.folder", "install.log", "install.space",
        "settings", "van.connect", "nms.send", "van.certificate", "van.ca"}) {
    EXPECT_EQ(LineOf(run.out, name).rfind("OK   ", 0), 0U) << name << "\n" << run.out;
  }
  EXPECT_NE(LineOf(run.out, "settings").find("COM1 at"), std::string::npos) << run.out;
  // The agent found the terminal on COM1 at its start and noted it in
  // today's log; it wrote AppStatus; it holds the port, which is not probed.
  EXPECT_NE(LineOf(run.out, "agent.log").find("the terminal last answered the probe at "), std::string::npos)
      << run.out;
  EXPECT_NE(LineOf(run.out, "agent.log").find(" on COM1"), std::string::npos) << run.out;
  EXPECT_NE(LineOf(run.out, "agent.status").find("AppStatus 0"), std::string::npos) << run.out;
  EXPECT_NE(LineOf(run.out, "terminal.probe").find("the agent holds COM1 (pid "), std::string::npos)
      << run.out;
  EXPECT_NE(LineOf(run.out, "van.tls").find("TLS handshake with 127.0.0.1:"), std::string::npos) << run.out;

  // vansim serves one connection: a second server for the second run.
  WriteSettings(1, "127.0.0.1", ListeningVan(), "127.0.0.1", nms_port);
  const RunResult json = Diagnose({"--json"});
  EXPECT_EQ(json.status, loopback_only ? 1 : 0);
  EXPECT_EQ(json.out.rfind("{\"checks\":[{\"name\":\"clock.year\",\"verdict\":\"OK\"", 0), 0U) << json.out;
  EXPECT_NE(json.out.find(loopback_only ? "],\"exit\":1}\n" : "],\"exit\":0}\n"), std::string::npos)
      << json.out;
}

TEST_F(Doctor, PlantedFaults) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* check;
    std::string line_part;
    int status;
  };
  const Case cases[] = {
      {"refusing VAN server", [this] { WriteSettings(1, "127.0.0.1", 1); }, "van.connect",
       "FAIL van.connect       127.0.0.1:1 refused the connection", 2},
      {"FIFO for lumocfg.ini",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         std::filesystem::remove(Install("lumocfg.ini"));
         ASSERT_EQ(mkfifo(Install("lumocfg.ini").c_str(), 0600), 0);
       },
       "settings", "lumocfg.ini is not a regular file", 2},
      {"truncated lumocfg.ini",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         std::filesystem::resize_file(Install("lumocfg.ini"), 40);
       },
       "settings", "lumocfg.ini is not sound at the NMS address (40 of 118 bytes)", 2},
      {"expired certificate",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         MakeDatedCertificate("server2", -800, -400);
       },
       "van.certificate", "server2.pem expired 400 days ago", 2},
      {"not yet valid certificate",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         MakeDatedCertificate("server2", 5, 400);
       },
       "van.certificate", "server2.pem is not valid for another 5 days", 2},
      {"certificate near its end",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         MakeDatedCertificate("server2", -300, 10);
       },
       "van.certificate", "WARN van.certificate", 1},
      {"no agent running", [this] { WriteSettings(1, "127.0.0.1", ListeningVan()); }, "agent",
       "WARN agent             the agent is not running", 1},
      {"no terminal mapped",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         WriteRegistry({});
       },
       "terminal.port", "FAIL terminal.port     COM1 (", 2},
      {"terminal device held by another process",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         held_ = open(terminal_line_.c_str(), O_RDWR | O_NOCTTY);
         ASSERT_GE(held_, 0);
       },
       "terminal.port", "is held by integration_doc (pid " + std::to_string(getpid()) + ")", 2},
      {"no registry file",
       [this] {
         WriteSettings(1, "127.0.0.1", ListeningVan());
         std::filesystem::remove(registry_);
       },
       "install.registry", "FAIL install.registry  no registry key", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.plant();
    const RunResult run = Diagnose();
    const std::string line = LineOf(run.out, c.check);
    std::cout << c.what << ":\n" << line << "\n";
    EXPECT_NE(line.find(c.line_part), std::string::npos) << run.out;
    EXPECT_EQ(run.status, c.status) << run.out;
    if (held_ >= 0) close(held_);
    held_ = -1;
    // The next case writes its own settings; a FIFO left here would hold it.
    std::filesystem::remove(Install("lumocfg.ini"));
  }
}

TEST_F(Doctor, DrippingVanServer) {
  // It takes the connection, then sends a record's head one byte a second
  // and never the rest: the handshake is cut off at the agent's own limit.
  WriteSettings(1, "127.0.0.1",
                StartVan("accept N\nexpect-close\naccept N\ndrip 1000 16 03 03 00 40\nstall 60\n"));
  const auto started = std::chrono::steady_clock::now();
  const RunResult run = Diagnose();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  const std::string line = LineOf(run.out, "van.tls");
  std::cout << line << "\n(the run took " << seconds << " s)\n";
  EXPECT_EQ(line.rfind("FAIL van.tls ", 0), 0U) << run.out;
  EXPECT_NE(
      line.find("took the connection but did not finish the TLS handshake within 20 s (the agent's limit)"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(LineOf(run.out, "van.connect").rfind("OK   van.connect", 0), 0U) << run.out;
  EXPECT_EQ(run.status, 2);
}

TEST_F(Doctor, TlsServerWhoseCertificateDoesNotNameTheAddress) {
  // Varnik.ini names another server than the certificate does.
  testing_support::WriteFile(Install("Varnik.ini"), "[VAN]\nServerName=van.example.com\n");
  WriteSettings(1, "127.0.0.1", StartVan("accept N\nexpect-close\naccept TLS\nexpect-close\n"));
  const RunResult run = Diagnose();
  const std::string line = LineOf(run.out, "van.tls");
  std::cout << line << "\n";
  EXPECT_EQ(line.rfind("FAIL van.tls ", 0), 0U) << run.out;
  EXPECT_NE(line.find("the server's certificate did not pass"), std::string::npos) << run.out;
  EXPECT_NE(line.find("it must name van.example.com (Varnik.ini's ServerName)"), std::string::npos)
      << run.out;
}

TEST_F(Doctor, TerminalOnCom3BehindASilentCom1) {
  // The agent stopped: the doctor probes COM1 (a line that never answers),
  // then COM3, where the terminal answers.
  TearDown();
  AgentSystem::SetUp();
  MakeDatedCertificate("server", -1, 400);
  MakeDatedCertificate("server2", -1, 400);
  const std::string com1 = dir_.File("ttyCOM1");
  const std::string com3 = dir_.File("ttyCOM3");
  StartTerminal(com1, "answer-probe none\n");
  StartTerminal(com3, "answer-probe \"@\"\n");
  WriteRegistry({{1, com1}, {3, com3}});
  WriteSettings(1, "127.0.0.1", ListeningVan());
  const RunResult run = Diagnose();
  const std::string line = LineOf(run.out, "terminal.probe");
  std::cout << LineOf(run.out, "terminal.COM1") << "\n"
            << LineOf(run.out, "terminal.COM3") << "\n"
            << line << "\n";
  EXPECT_EQ(line.rfind(
                "OK   terminal.probe    found the terminal on COM3 (COM1 silent); the settings name COM1", 0),
            0U)
      << run.out;
  EXPECT_NE(LineOf(run.out, "terminal.COM1").find("is free and silent to the probe"), std::string::npos)
      << run.out;
  EXPECT_NE(LineOf(run.out, "terminal.COM3").find("the terminal answered the probe"), std::string::npos)
      << run.out;
}

TEST_F(Doctor, NoTerminalOnAnyPort) {
  TearDown();
  AgentSystem::SetUp();
  MakeDatedCertificate("server", -1, 400);
  MakeDatedCertificate("server2", -1, 400);
  const std::string com1 = dir_.File("ttyCOM1");
  const std::string com2 = dir_.File("ttyCOM2");
  StartTerminal(com1, "answer-probe none\n");
  StartTerminal(com2, "answer-probe none\n");
  WriteRegistry({{1, com1}, {2, com2}});
  WriteSettings(1, "127.0.0.1", ListeningVan());
  const RunResult run = Diagnose();
  const std::string line = LineOf(run.out, "terminal.probe");
  std::cout << line << "\n";
  EXPECT_EQ(
      line.rfind(
          "FAIL terminal.probe    no terminal answered the probe on any port (COM1 silent, COM2 silent)", 0),
      0U)
      << run.out;
  EXPECT_NE(line.find("fix: switch the terminal on and check its cable"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 2);
}

TEST_F(Doctor, UnwritableFolder) {
  WriteSettings(1, "127.0.0.1", ListeningVan());
  std::vector<std::string> argv = {Program("doctor/varnik-doctor")};
  if (geteuid() == 0) {
    // Root writes every folder: the doctor runs as nobody, who may read the
    // installation but write none of it.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to run as nobody";
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(install_.c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod(Install("log").c_str(), 0555), 0);
  const RunResult run = integration::Run(argv, Env(), logs_);
  ASSERT_EQ(chmod(Install("log").c_str(), 0755), 0);
  const std::string line = LineOf(run.out, "install.log");
  std::cout << line << "\n";
  EXPECT_EQ(line.rfind("FAIL install.log", 0), 0U) << run.out << run.err;
  EXPECT_NE(line.find("log exists but this user cannot write it"), std::string::npos) << run.out;
  EXPECT_NE(line.find("fix: add this user to the package's groups"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace integration

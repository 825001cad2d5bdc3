// The whole system on one machine: a private install folder, registry file,
// runtime folder and shared-memory namespace; simulated terminals on
// pseudo-terminals; the real agent; the real POS command line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "test_support.h"

namespace integration {

class AgentSystem : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The environment every program of the test runs with.
  std::map<std::string, std::string> Env() const;
  std::string Install(const std::string& name) const { return install_ + "/" + name; }

  // Writes the registry file: the home folder value and COMn -> device links.
  void WriteRegistry(const std::map<int, std::string>& ports, bool with_home = true);
  // Writes "lumocfg.ini" in the install folder with the given port and
  // servers (the other fields blank).
  void WriteSettings(int port, const std::string& van_ip = "127.0.0.1", int van_port = 0,
                     const std::string& nms_ip = "127.0.0.1", int nms_port = 9);

  // Starts a simulated terminal whose line is linked as `link`, running the
  // script; waits until its line exists.
  Process& StartTerminal(const std::string& link, const std::string& script);
  // Starts the agent headless and waits until its window answers.
  Process& StartAgent();
  // Makes the test certificates in the install folder (the agent's home):
  // ca.pem and server2.pem for the agent, the servers' for vansim.
  void MakeCertificates();
  // Starts vansim with `script` (TLS with the test server's certificate)
  // and returns its port.
  int StartVan(const std::string& script, Process** van = nullptr);
  // Runs varnik-pos with `args`.
  RunResult Pos(const std::vector<std::string>& args,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

  std::string Program(const std::string& relative) const;
  std::string StatusKey(const std::string& key) const;

  testing_support::TempDir dir_;
  std::string install_;
  std::string runtime_;
  std::string logs_;
  std::string registry_;
  std::string ns_;
  std::vector<std::unique_ptr<Process>> processes_;
  Process* agent_ = nullptr;
};

}  // namespace integration

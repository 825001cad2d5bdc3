#include "agent_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/profile_file.h"

namespace integration {
namespace {

// Cuts or pads to exactly width characters: "SHOP" in 20 becomes SHOP and 16 spaces.
std::string Field(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// The width is a minimum: 3 in width 2 gives "03", but a value with more digits than width would
// push the later fields of a record out of place.
std::string Number(int value, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", width, value);
  return digits;
}

// lstat looks at the entry itself, so a symbolic link counts as present whatever its target is.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void AgentSystem::SetUp() {
  install_ = dir_.path() + "/install";
  runtime_ = dir_.path() + "/run";
  logs_ = dir_.path() + "/logs";
  registry_ = dir_.path() + "/registry.ini";
  std::filesystem::create_directories(install_ + "/log");
  std::filesystem::create_directories(logs_);
  std::filesystem::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  // The process id separates test programs running side by side, and the clock's last six digits
  // separate tests within one program.
  ns_ = "it" + std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) + "-";
  WriteRegistry({});
}

void AgentSystem::TearDown() {
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) (*it)->Stop(std::chrono::seconds(3));
  // An agent killed on purpose (or past its grace) leaves its shared areas
  // behind; the test's namespace is its own, so all of it goes.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
    if (entry.path().filename().string().rfind(ns_, 0) == 0) std::filesystem::remove(entry.path(), ignored);
  }
  if (HasFailure()) {
    for (const auto& p : processes_) {
      std::fprintf(stderr, "---- pid %d stdout ----\n%s\n---- stderr ----\n%s\n", p->pid(),
                   p->Stdout().c_str(), p->Stderr().c_str());
    }
  }
}

std::map<std::string, std::string> AgentSystem::Env() const {
  return {{"RURIVO_D1_DIR", install_},   {"RURIVO_D1_REGISTRY", registry_}, {"RURIVO_D1_NAMESPACE", ns_},
          {"XDG_RUNTIME_DIR", runtime_}, {"QT_QPA_PLATFORM", "offscreen"},  {"DISPLAY", kUnset},
          {"WAYLAND_DISPLAY", kUnset}};
}

void AgentSystem::WriteRegistry(const std::map<int, std::string>& ports, bool with_home) {
  std::ofstream file(registry_, std::ios::binary | std::ios::trunc);
  if (with_home) {
    file << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xEB\xA3\xA8\xEB\xAA\xA8\xEC\xA0\x95\xEB\xB3\xB4\xED\x86\xB5"
            "\xEC\x8B\xA0(\xEC\xA3\xBC)\\RuriVO_D1]\n"
         << "HomeDir=" << install_ << "\n";
  }
  file << "[SerialPorts]\n";
  // Ports without a link point nowhere, so no real device of the machine is
  // ever probed.
  for (int n = 1; n <= 10; ++n) {
    auto it = ports.find(n);
    file << "COM" << n << "="
         << (it != ports.end() ? it->second : dir_.path() + "/absent-com" + std::to_string(n)) << "\n";
  }
}

void AgentSystem::WriteSettings(int port, const std::string& van_ip, int van_port, const std::string& nms_ip,
                                int nms_port) {
  // The fields are told apart by position alone, with no separators: 2+6+20+6+20+6+10+20+16+12
  // gives 118 characters. Port 3 makes the record begin with "03".
  const std::string record = Number(port, 2) + Number(115200, 6) + Field(van_ip, 20) + Number(van_port, 6) +
                             Field(nms_ip, 20) + Number(nms_port, 6) + Field("CAT0000001", 10) +
                             Field("SHOP", 20) + Field("0212345678", 16) + Field("", 12);
  testing_support::WriteFile(Install("lumocfg.ini"), record);
}

std::string AgentSystem::Program(const std::string& relative) const {
  return testing_support::BinaryDir() + "/" + relative;
}

Process& AgentSystem::StartTerminal(const std::string& link, const std::string& script) {
  auto p = std::make_unique<Process>();
  const std::string script_file = dir_.File("termsim-" + std::to_string(processes_.size()) + ".txt");
  testing_support::WriteFile(script_file, script);
  EXPECT_TRUE(p->Start({Program("tools/termsim/termsim"), "--link", link, "--script", script_file}, Env(),
                       logs_, "termsim"));
  for (int i = 0; i < 500 && !Exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Exists(link)) << "the simulated terminal's line did not appear";
  processes_.push_back(std::move(p));
  return *processes_.back();
}

Process& AgentSystem::StartAgent() {
  auto p = std::make_unique<Process>();
  EXPECT_TRUE(p->Start({Program("agent/varnik"), "--headless"}, Env(), logs_, "varnik"));
  agent_ = p.get();
  processes_.push_back(std::move(p));
  // The window answers once the agent is up.
  const std::string socket = runtime_ + "/Varnik";
  // Waits up to about ten seconds but stops early if the agent ends. Neither case fails here, so
  // callers check running() themselves.
  for (int i = 0; i < 1000 && !Exists(socket) && agent_->running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return *agent_;
}

void AgentSystem::MakeCertificates() {
  const RunResult made = integration::Run(
      {"/bin/bash", testing_support::SourceDir() + "/tools/vansim/make-test-certs", install_}, Env(), logs_);
  EXPECT_EQ(made.status, 0) << made.err;
}

int AgentSystem::StartVan(const std::string& script, Process** van) {
  auto p = std::make_unique<Process>();
  const std::string script_file = dir_.File("vansim-" + std::to_string(processes_.size()) + ".txt");
  testing_support::WriteFile(script_file, script);
  EXPECT_TRUE(p->Start(
      {Program("tools/vansim/vansim"), "--port", "0", "--timeout", "100", "--cert", Install("server.pem"),
       "--key", Install("server.key"), "--ca", Install("ca.pem"), "--script", script_file},
      Env(), logs_, "vansim"));
  int port = 0;
  if (p->WaitForOutput("vansim: port ", std::chrono::seconds(10))) {
    const std::string out = p->Stdout();
    port = std::atoi(out.c_str() + out.find("vansim: port ") + 13);
  }
  EXPECT_GT(port, 0) << p->Stderr();
  if (van != nullptr) *van = p.get();
  processes_.push_back(std::move(p));
  return port;
}

RunResult AgentSystem::Pos(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {Program("pos/varnik-pos/varnik-pos")};
  argv.insert(argv.end(), args.begin(), args.end());
  return integration::Run(argv, Env(), logs_, limit);
}

// Reads the file anew on each call, so ask after the exchange has finished.
std::string AgentSystem::StatusKey(const std::string& key) const {
  char value[32] = {};
  platform::GetProfileString(Install("Reqstatus.ini"), "LUMOCHK", key, "", value, sizeof value);
  return value;
}

}  // namespace integration

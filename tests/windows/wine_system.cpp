#include "wine_system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace wine_tests {
namespace fs = std::filesystem;

Process::~Process() { Kill(); }

bool Process::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& log_folder, const std::string& name) {
  static int serial = 0;
  const std::string base = log_folder + "/" + name + "-" + std::to_string(++serial);
  out_path_ = base + ".out";
  err_path_ = base + ".err";
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) all[key] = value;
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : all) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) pid_ = -1;
  return pid_ > 0;
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void Process::Kill() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  Wait(5s);
}

bool Process::running() { return pid_ > 0 && !Wait(0ms).has_value(); }

std::string Process::Stdout() const { return ReadFile(out_path_); }
std::string Process::Stderr() const { return ReadFile(err_path_); }

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Stdout().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return Stdout().find(text) != std::string::npos;
}

bool Process::WaitForError(const std::string& text, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Stderr().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return Stderr().find(text) != std::string::npos;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The company's name by its UTF-8 bytes: the tests hold no Korean text.
std::string CompanyFolderUtf8() {
  return "\xEB\xA3\xA8\xEB\xAA\xA8\xEC\xA0\x95\xEB\xB3\xB4\xED\x86\xB5\xEC\x8B\xA0(\xEC\xA3\xBC)";
}

std::string ArchName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

std::vector<pid_t> WindowsProcessesUnder(const std::vector<std::string>& folders) {
  // A Windows process's command line names its program as Wine was given it
  // (start.exe /exec /unix/path) or by its Z: path (Z:\unix\path).
  std::vector<std::string> forms;
  for (const std::string& folder : folders) {
    if (folder.empty() || folder == "/") continue;
    forms.push_back(folder);
    std::string windows = "Z:" + folder;
    for (char& c : windows) {
      if (c == '/') c = '\\';
    }
    forms.push_back(windows);
  }
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::string command = ReadFile(entry.path().string() + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    for (const std::string& form : forms) {
      if (command.find(form) != std::string::npos) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

void WineFixture::SetUp() {
  arch_ = BuildOfTest();
  prefix_ = Environment(desktop_ ? "RURIVO_WINE_DESKTOP_PREFIX" : "RURIVO_WINE_PREFIX");
  ports_ = Environment(desktop_ ? "RURIVO_WINE_DESKTOP_PORTS" : "RURIVO_WINE_PORTS");
  ASSERT_FALSE(prefix_.empty()) << "the Wine prefix is not set: run scripts/test-windows";
  ASSERT_FALSE(ports_.empty());
  ASSERT_FALSE(Environment(("RURIVO_WINDOWS_BUILD_" + arch_).c_str()).empty());
  char folder[] = "/tmp/rurivo-wine-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  work_ = folder;
  logs_ = work_ + "/logs";
  fs::create_directories(logs_);
  // A fresh install folder with its log folder; the terminal's links gone.
  std::error_code ignored;
  fs::remove_all(Install(), ignored);
  fs::create_directories(Install("log"));
  for (int n = 1; n <= 9; ++n) fs::remove(ports_ + "/com" + std::to_string(n), ignored);
}

void WineFixture::TearDown() {
  if (agent_ != nullptr && agent_->running()) StopAgent(*agent_, 10s);
  for (auto& p : processes_) p->Kill();
  processes_.clear();
  agent_ = nullptr;
  // `wine PROGRAM` runs start.exe, which starts the program as a process of
  // its own: killing the process the test started ends the program only
  // later, through the wine server. Whatever this test's Windows programs
  // left (an agent that did not close, a helper past its time) is ended
  // here by its own Linux process, and the test ends once none is left, so
  // the next test never meets its window, areas or mutex. (Not taskkill:
  // under Wine 8 it sees only the processes of its own bitness, and never
  // found a 64-bit agent.)
  std::vector<std::string> programs = {WindowsProgram(""), Helper("")};
  const std::string control_helpers = Environment(("RURIVO_CONTROL_HELPERS_" + arch_).c_str());
  if (!control_helpers.empty()) programs.push_back(control_helpers + "/");
  const auto gone_by = std::chrono::steady_clock::now() + 20s;
  std::vector<pid_t> left = WindowsProcessesUnder(programs);
  while (!left.empty() && std::chrono::steady_clock::now() < gone_by) {
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(100ms);
    left = WindowsProcessesUnder(programs);
  }
  EXPECT_TRUE(left.empty()) << "a Windows program of the test would not end";
  // Its window and areas go with the process, once the server has seen it end.
  while (std::chrono::steady_clock::now() < gone_by &&
         (Wine(Helper("pos_client.exe"), {"find"}, 10s).status == 0 ||
          Wine(Helper("area_reader.exe"), {"read"}, 10s).status == 0)) {
    std::this_thread::sleep_for(200ms);
  }
  if (HasFailure()) {
    // The install folder (the agent's daily log, the status and result
    // files) goes with them: the next test starts it afresh.
    std::error_code ignored;
    fs::copy(Install(), logs_ + "/install", fs::copy_options::recursive, ignored);
    std::fprintf(stderr, "the test's programs wrote into %s\n", logs_.c_str());
    return;  // kept for a look
  }
  std::error_code ignored;
  fs::remove_all(work_, ignored);
}

std::map<std::string, std::string> WineFixture::Env() const {
  std::map<std::string, std::string> env = {{"WINEPREFIX", prefix_},
                                            {"WINEDEBUG", "-all"},
                                            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                            {"LANG", "ko_KR.UTF-8"},
                                            {"LC_ALL", "ko_KR.UTF-8"}};
  if (!display_.empty()) env["DISPLAY"] = display_;
  return env;
}

std::string WineFixture::Install(const std::string& name) const {
  std::string path = prefix_ + "/drive_c/Program Files/" + CompanyFolderUtf8() + "/RURIVO_D1";
  if (!name.empty()) path += "/" + name;
  return path;
}

std::string WineFixture::WindowsInstall(const std::string& name) const {
  std::string path = "C:\\Program Files\\" + CompanyFolderUtf8() + "\\RURIVO_D1";
  if (!name.empty()) path += "\\" + name;
  return path;
}

std::string WineFixture::WindowsProgram(const std::string& relative) const {
  return Environment(("RURIVO_WINDOWS_BUILD_" + arch_).c_str()) + "/" + relative;
}

std::string WineFixture::Helper(const std::string& name) const {
  return Environment(("RURIVO_WINDOWS_HELPERS_" + arch_).c_str()) + "/" + name;
}

std::string WineFixture::LinuxTool(const std::string& relative) const {
  return Environment("RURIVO_LINUX_BUILD") + "/" + relative;
}

RunResult WineFixture::Wine(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
  Process p;
  std::vector<std::string> argv = {"wine", program};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result;
  if (!p.Start(argv, Env(), logs_, fs::path(program).stem().string())) return result;
  const std::optional<int> status = p.Wait(limit);
  if (!status) p.Kill();
  result.status = status.value_or(-1);
  // A Windows program's text output ends its lines with CR LF.
  result.out = WithoutCarriageReturns(p.Stdout());
  result.err = WithoutCarriageReturns(p.Stderr());
  return result;
}

Process& WineFixture::StartWine(const std::string& program, const std::vector<std::string>& args,
                                const std::string& name) {
  std::vector<std::string> argv = {"wine", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return StartLinux(argv, name);
}

Process& WineFixture::StartLinux(const std::vector<std::string>& argv, const std::string& name) {
  auto p = std::make_unique<Process>();
  EXPECT_TRUE(p->Start(argv, Env(), logs_, name)) << argv[0];
  processes_.push_back(std::move(p));
  return *processes_.back();
}

void WineFixture::WriteSettings(int port, int van_port, int nms_port, const std::string& cat_id) {
  char record[119] = {};
  std::snprintf(record, sizeof record, "%02d%06d%-20s%06d%-20s%06d%-10s%-20s%-16s%-12s", port, 115200,
                "127.0.0.1", van_port, "127.0.0.1", nms_port, cat_id.c_str(), "", "", "");
  WriteFile(Install("lumocfg.ini"), std::string(record, 118));
}

Process& WineFixture::StartTerminal(int com, const std::string& script) {
  const std::string link = ports_ + "/com" + std::to_string(com);
  Process& terminal = StartLinux({LinuxTool("tools/termsim/termsim"), "--link", link, "-e", script},
                                 "termsim-com" + std::to_string(com));
  EXPECT_TRUE(terminal.WaitForOutput("termsim: line ", 10s)) << terminal.Stderr();
  return terminal;
}

Process& WineFixture::StartAgent(std::chrono::milliseconds limit, bool headless) {
  std::vector<std::string> args;
  if (headless) args.emplace_back("--headless");
  Process& agent = StartWine(WindowsProgram("agent/Varnik.exe"), args, "varnik");
  agent_ = &agent;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && agent.running()) {
    if (Wine(Helper("pos_client.exe"), {"find"}, 10s).status == 0) return agent;
    std::this_thread::sleep_for(200ms);
  }
  ADD_FAILURE() << "the agent's window did not appear: " << agent.Stderr();
  return agent;
}

bool WineFixture::AwaitAgentServing(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Each try waits up to the helper's own time limit for the answer.
  while (std::chrono::steady_clock::now() < end) {
    if (Wine(Helper("pos_client.exe"), {"send", "0", "0", "0"}, 20s).out == "result=0\n") return true;
    if (agent_ != nullptr && !agent_->running()) return false;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::optional<int> WineFixture::StopAgent(Process& agent, std::chrono::milliseconds limit) {
  Wine(Helper("pos_client.exe"), {"close"}, 10s);
  const std::optional<int> status = agent.Wait(limit);
  if (!status) agent.Kill();
  return status;
}

RunResult WineFixture::Pos(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  return Wine(WindowsProgram("pos/varnik-pos/varnik-pos.exe"), args, limit);
}

}  // namespace wine_tests

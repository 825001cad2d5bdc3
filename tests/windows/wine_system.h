// The Windows programs under Wine, side by side with the Linux simulators:
// a private Wine prefix (Korean locale, the null graphics driver), the
// install folder at its real CP949 path inside it, COM1 to COM9 mapped to
// links that the simulated terminals make, and the built programs of one
// Windows build (32- or 64-bit: the test's parameter).
//
// scripts/test-windows says where everything is, in the environment:
//   RURIVO_WINE_PREFIX           the prefix (made once, reused)
//   RURIVO_WINE_DESKTOP_PREFIX   a prefix with a real graphics driver, for the tray
//   RURIVO_WINE_PORTS            the folder of the links com1 ... com9
//   RURIVO_WINDOWS_BUILD_<arch>  the build folder of win32 / win64
//   RURIVO_WINDOWS_HELPERS_<arch> the helper programs' build folder
//   RURIVO_LINUX_BUILD           a Linux build with termsim, vansim, nmslisten, libquillo.so
//   RURIVO_SOURCE_DIR            the source tree
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace wine_tests {

using namespace std::chrono_literals;

// A child process with its own environment, its output in files.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& log_folder, const std::string& name);
  // The exit status (128 + signal when killed), or nothing after `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  void Kill();
  bool running();
  std::string Stdout() const;
  std::string Stderr() const;
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;
  bool WaitForError(const std::string& text, std::chrono::milliseconds limit) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_;
  std::string err_path_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Environment(const char* name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::string WithoutCarriageReturns(std::string text);

// The Linux processes whose command line names a program in one of
// `folders` (a Unix path, as given to Wine or as its Z: path).
std::vector<pid_t> WindowsProcessesUnder(const std::vector<std::string>& folders);

// The company's folder name in the install folder, as UTF-8 (the Unix side
// of Wine's file system), from its bytes.
std::string CompanyFolderUtf8();

// The system for one test, whatever the test's parameter holds besides the
// build it runs (BuildOfTest: "win32" or "win64").
class WineFixture : public ::testing::Test {
 protected:
  virtual std::string BuildOfTest() const = 0;

  void SetUp() override;
  void TearDown() override;

  // The environment of every program of the test.
  std::map<std::string, std::string> Env() const;
  const std::string& Arch() const { return arch_; }
  bool Is32Bit() const { return arch_ == "win32"; }

  // The install folder "C:\Program Files\<company>\RURIVO_D1": its Unix
  // path (UTF-8) and its Windows path (as a command line names it).
  std::string Install(const std::string& name = "") const;
  std::string WindowsInstall(const std::string& name = "") const;

  // A program of the Windows build or of the helpers, and a Linux tool.
  std::string WindowsProgram(const std::string& relative) const;
  std::string Helper(const std::string& name) const;
  std::string LinuxTool(const std::string& relative) const;

  // Runs a Windows program under Wine to its end.
  RunResult Wine(const std::string& program, const std::vector<std::string>& args,
                 std::chrono::milliseconds limit = 30s);
  Process& StartWine(const std::string& program, const std::vector<std::string>& args,
                     const std::string& name);
  Process& StartLinux(const std::vector<std::string>& argv, const std::string& name);

  // The settings record with the port and the servers (the other fields
  // blank), in the install folder.
  void WriteSettings(int port, int van_port = 0, int nms_port = 9, const std::string& cat_id = "");
  // A simulated terminal on COMn running `script`; waits until its line is there.
  Process& StartTerminal(int com, const std::string& script);
  // The agent, until its window "Varnik" is found (it is made before the
  // port probe, so the probe may still be running then): headless, or (on the
  // desktop prefix, with a display) as the tray program.
  Process& StartAgent(std::chrono::milliseconds limit = 40s, bool headless = true);
  // Until the agent's window answers a message (WM_NULL): its thread serves
  // its message loop, so the port initialisation of the start-up is over
  // (the window comes first, and the probe holds that thread). False after
  // `limit`.
  bool AwaitAgentServing(std::chrono::milliseconds limit = 60s);
  // Asks the agent's window to close (WM_CLOSE) and waits for its end.
  std::optional<int> StopAgent(Process& agent, std::chrono::milliseconds limit = 20s);
  // varnik-pos.exe.
  RunResult Pos(const std::vector<std::string>& args, std::chrono::milliseconds limit = 40s);

  // Set by a fixture before SetUp: the prefix that draws on a display
  // (RURIVO_WINE_DESKTOP_PREFIX) instead of the null graphics driver's;
  // `display_` is then the X display its programs get.
  bool desktop_ = false;
  std::string display_;

  std::string arch_;
  std::string prefix_;
  std::string ports_;
  std::string logs_;
  std::string work_;  // a fresh folder of the test, on the Unix side
  std::vector<std::unique_ptr<Process>> processes_;
  Process* agent_ = nullptr;
};

// A test of one build: its parameter is the build's name.
class WineSystem : public WineFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string BuildOfTest() const override { return GetParam(); }
};

// A test of a shared scenario (tests/scenarios) in one build.
template <typename Case>
class WineScenario : public WineFixture, public ::testing::WithParamInterface<std::tuple<std::string, Case>> {
 protected:
  std::string BuildOfTest() const override { return std::get<0>(this->GetParam()); }
  const Case& Scenario() const { return std::get<1>(this->GetParam()); }
};

// The parameter's name in the tests' names: Windows/X.Y/win32.
std::string ArchName(const ::testing::TestParamInfo<std::string>& info);

// A scenario's name and the build: Windows/X.Y/CaseName_win32.
template <typename Case>
std::string ScenarioName(const ::testing::TestParamInfo<std::tuple<std::string, Case>>& info) {
  return std::get<1>(info.param).name + "_" + std::get<0>(info.param);
}

}  // namespace wine_tests

#include "control_wine.h"

#include <filesystem>
#include <sstream>

namespace wine_tests {
namespace fs = std::filesystem;

void ControlWine::SetUp() {
  WineSystem::SetUp();
  ASSERT_FALSE(Environment(("RURIVO_CONTROL_HELPERS_" + Arch()).c_str()).empty())
      << "RURIVO_CONTROL_HELPERS_" << Arch() << " is not set: run scripts/test-windows-control";
  ASSERT_TRUE(Exists(WindowsProgram("control/win32/Tarvox.dll")))
      << WindowsProgram("control/win32/Tarvox.dll");
}

RunResult ControlWine::Builtin(const std::string& tool, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit) {
  Process p;
  std::vector<std::string> argv = {Is32Bit() ? "wine" : "/usr/lib/wine/wine64", tool};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result;
  if (!p.Start(argv, Env(), logs_, tool)) return result;
  const std::optional<int> status = p.Wait(limit);
  if (!status) p.Kill();
  result.status = status.value_or(-1);
  result.out = WithoutCarriageReturns(p.Stdout());
  result.err = WithoutCarriageReturns(p.Stderr());
  return result;
}

RunResult ControlWine::Container(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  return Wine(Environment(("RURIVO_CONTROL_HELPERS_" + Arch()).c_str()) + "/tarvox_container.exe", args,
              limit);
}

void ControlWine::InstallAndRegister() {
  std::error_code error;
  fs::copy_file(WindowsProgram("control/win32/Tarvox.dll"), Install("Tarvox.dll"),
                fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  const RunResult registered = Builtin("regsvr32", {"/s", ControlPath()});
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
}

std::string ControlWine::SourceFile(const std::string& relative) const {
  std::string path = "Z:" + Environment("RURIVO_SOURCE_DIR") + "/" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string ControlWine::Dump(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"dump"};
  args.insert(args.end(), keys.begin(), keys.end());
  const RunResult dumped = Container(args);
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  return dumped.out;
}

std::string WithoutSubtree(const std::string& dump, const std::string& key) {
  std::istringstream lines(dump);
  std::string out;
  std::string line;
  bool skipping = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.front() == '[') {
      const std::string name = line.substr(1, line.find(']') - 1);
      skipping = name == key || name.rfind(key + "\\", 0) == 0;
    }
    if (!skipping) out += line + "\n";
  }
  return out;
}

}  // namespace wine_tests

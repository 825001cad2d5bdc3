// The control under Wine: Tarvox.dll of one Windows build copied into the
// install folder (a CP949 path), registered with that bitness's regsvr32,
// and the container and script hosts that use it.
#pragma once

#include <string>
#include <vector>

#include "wine_system.h"

namespace wine_tests {

class ControlWine : public WineSystem {
 protected:
  void SetUp() override;

  // Runs a built-in program of Wine (regsvr32, cscript) with the bitness
  // of the build under test: the 32-bit loader sees the 32-bit registry.
  RunResult Builtin(const std::string& tool, const std::vector<std::string>& args,
                    std::chrono::milliseconds limit = 60s);
  // tarvox_container.exe of the build's bitness.
  RunResult Container(const std::vector<std::string>& args, std::chrono::milliseconds limit = 60s);

  // The control's module in the install folder, as a Windows path.
  std::string ControlPath() const { return WindowsInstall("Tarvox.dll"); }
  // Copies Tarvox.dll into the install folder and registers it.
  void InstallAndRegister();
  // A file of the source tree as Windows names it (drive Z:).
  std::string SourceFile(const std::string& relative) const;

  // The records under HKEY_CLASSES_ROOT that registration writes, read back.
  std::string Dump(const std::vector<std::string>& keys);
  // The other bitness's type library subkey ("win64" for win32).
  std::string OtherPlatformKey() const { return Is32Bit() ? "win64" : "win32"; }
  std::string PlatformKey() const { return Is32Bit() ? "win32" : "win64"; }
};

// The dump without the records of the other platform's type library, which
// a registration of the other build leaves in the shared key.
std::string WithoutSubtree(const std::string& dump, const std::string& key);

}  // namespace wine_tests

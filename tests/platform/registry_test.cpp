#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/install_folder.h"
#include "posix/registry_file.h"
#include "test_support.h"
#include "texts/varnik_texts.h"

namespace {

using platform::RegistryRoot;
using platform::RegistryStatus;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// The section name is in UTF-8 while kRegistryKeyPath is CP949, so a match needs a conversion. The
// header ends in CR LF and the lines added by the tests in LF, which covers mixed line ends.
const char kKeySection[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xEB\xA3\xA8\xEB\xAA\xA8\xEC\xA0\x95\xEB\xB3\xB4\xED\x86\xB5"
    "\xEC\x8B\xA0(\xEC\xA3\xBC)\\RuriVO_D1]\r\n";

class RegistryTest : public ::testing::Test {
 protected:
  void Use(const std::string& contents) { WriteFile(dir_.File("registry.ini"), contents); }
  RegistryStatus ReadHomeDir(char (&out)[256], std::size_t offered = 100) {
    std::memset(out, 0, sizeof out);
    return platform::ReadRegistryText(RegistryRoot::kLocalMachine, varnik::text::kRegistryKeyPath, "HomeDir",
                                      out, sizeof out, offered);
  }
  TempDir dir_;
  ScopedEnv registry_{"RURIVO_D1_REGISTRY", dir_.File("registry.ini").c_str()};
};

TEST_F(RegistryTest, ReadsTheHomeFolder) {
  Use(std::string("; written by make install\n") + kKeySection + "HomeDir = /opt/rurivo_d1 \n");
  char out[256];
  ASSERT_EQ(ReadHomeDir(out), RegistryStatus::kOk);
  EXPECT_STREQ(out, "/opt/rurivo_d1");
}

TEST_F(RegistryTest, MatchesNamesWithoutRegardToCase) {
  std::string section = kKeySection;
  // Skips the "[" and replaces the 18 characters of the root name.
  section.replace(1, 18, "hkey_local_machine");
  Use(section + "homedir=/srv/x\n");
  char out[256];
  ASSERT_EQ(ReadHomeDir(out), RegistryStatus::kOk);
  EXPECT_STREQ(out, "/srv/x");
}

TEST_F(RegistryTest, TellsAMissingKeyFromAMissingValue) {
  char out[256];
  EXPECT_EQ(ReadHomeDir(out), RegistryStatus::kKeyMissing);  // no file at all
  Use("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nHomeDir=/x\n");
  EXPECT_EQ(ReadHomeDir(out), RegistryStatus::kKeyMissing);
  Use(std::string(kKeySection) + "Version=1\n");
  EXPECT_EQ(ReadHomeDir(out), RegistryStatus::kReadFailed);
  EXPECT_STREQ(out, "");
}

TEST_F(RegistryTest, EmptyValueReadsAsEmptyText) {
  Use(std::string(kKeySection) + "HomeDir=\n");
  char out[256];
  ASSERT_EQ(ReadHomeDir(out), RegistryStatus::kOk);
  EXPECT_STREQ(out, "");
}

// The value is offered 100 bytes, its NUL included, as the registry read is.
TEST_F(RegistryTest, ValueLongerThanOfferedIsAFailedRead) {
  char out[256];
  Use(std::string(kKeySection) + "HomeDir=" + std::string(99, 'a') + "\n");
  ASSERT_EQ(ReadHomeDir(out), RegistryStatus::kOk);
  EXPECT_EQ(std::strlen(out), 99u);
  Use(std::string(kKeySection) + "HomeDir=" + std::string(100, 'a') + "\n");
  EXPECT_EQ(ReadHomeDir(out), RegistryStatus::kReadFailed);
  EXPECT_STREQ(out, "");
}

TEST_F(RegistryTest, KoreanValueComesBackAsCp949) {
  Use(std::string(kKeySection) + "HomeDir=/home/\xED\x94\x84\n");  // a Korean syllable in UTF-8
  char out[256];
  ASSERT_EQ(ReadHomeDir(out), RegistryStatus::kOk);
  EXPECT_STREQ(out, "/home/\xC7\xC1");
}

TEST_F(RegistryTest, SerialPortsMapNamesToDevices) {
  Use("[SerialPorts]\r\nCOM3=/dev/ttyUSB0\r\ncom4 = /dev/pts/7\r\n");
  EXPECT_EQ(platform::posix::SerialDevicePath("COM3"), "/dev/ttyUSB0");
  EXPECT_EQ(platform::posix::SerialDevicePath("COM4"), "/dev/pts/7");
  EXPECT_EQ(platform::posix::SerialDevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(platform::posix::SerialDevicePath("COM10"), "/dev/ttyS9");
  EXPECT_EQ(platform::posix::SerialDevicePath("COM0"), "COM0");
  EXPECT_EQ(platform::posix::SerialDevicePath("/dev/ttyACM0"), "/dev/ttyACM0");
}

TEST(InstallFolder, EnvironmentOverridesTheDefault) {
  {
    ScopedEnv unset("RURIVO_D1_DIR", nullptr);
    EXPECT_EQ(platform::InstallFolder(), "/opt/rurivo_d1");
  }
  {
    ScopedEnv empty("RURIVO_D1_DIR", "");
    EXPECT_EQ(platform::InstallFolder(), "/opt/rurivo_d1");
  }
  ScopedEnv set("RURIVO_D1_DIR", "/tmp/x//");
  EXPECT_EQ(platform::InstallFolder(), "/tmp/x");
  EXPECT_EQ(platform::JoinPath(platform::InstallFolder(), "Reqstatus.ini"), "/tmp/x/Reqstatus.ini");
  EXPECT_EQ(platform::JoinPath(".", "lumocfg.ini"), "./lumocfg.ini");
}

}  // namespace

// Registration's records: what each step writes, that the first failing
// step ends the call with its code, and the records in a real registry file.
#include "core/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tarvox_identity.h"
#include "platform/profile_file.h"
#include "platform/registry.h"
#include "ports/platform_ports.h"
#include "test_support.h"

namespace tarvox_test {
namespace {

using tarvox::RegistryChange;
namespace id = tarvox::identity;

const tarvox::ModuleLocation kModule{"/opt/rurivo_d1/bin/tarvox-host", "/opt/rurivo_d1/bin", "linux"};

class RecordingRegistry final : public tarvox::IRegistry {
 public:
  bool Apply(const std::vector<RegistryChange>& changes) override {
    ++calls;
    if (calls == fail_at) return false;
    steps.push_back(changes);
    return true;
  }
  int calls = 0;
  int fail_at = 0;
  std::vector<std::vector<RegistryChange>> steps;
};

bool HasValue(const std::vector<RegistryChange>& changes, const std::string& key, const std::string& name,
              const std::string& value) {
  return std::find(changes.begin(), changes.end(),
                   RegistryChange{RegistryChange::Kind::kSetValue, key, name, value}) != changes.end();
}

const std::string kClass = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + id::kClsid;

TEST(Registration, StepsInOrder) {
  RecordingRegistry registry;
  EXPECT_EQ(tarvox::RegisterServer(registry, kModule), 0u);
  ASSERT_EQ(registry.steps.size(), 7u);
  EXPECT_EQ(registry.steps[0], tarvox::TypeLibRegistration(kModule));
  EXPECT_EQ(registry.steps[1], tarvox::ControlClassRegistration(kModule));
  EXPECT_EQ(registry.steps[2], tarvox::PropertyPageRegistration(kModule));
  EXPECT_EQ(registry.steps[3],
            tarvox::CategoryRegistration(id::kCatidSafeForScripting, id::kSafeForScriptingDescription));
  EXPECT_EQ(registry.steps[4],
            tarvox::CategoryRegistration(id::kCatidSafeForInitializing, id::kSafeForInitializingDescription));
  EXPECT_EQ(registry.steps[5], tarvox::ImplementedCategory(id::kCatidSafeForScripting));
  EXPECT_EQ(registry.steps[6], tarvox::ImplementedCategory(id::kCatidSafeForInitializing));
}

TEST(Registration, TheControlClassRecords) {
  const auto changes = tarvox::ControlClassRegistration(kModule);
  EXPECT_TRUE(HasValue(changes, kClass, "", "Tarvox Control"));
  EXPECT_TRUE(HasValue(changes, kClass + "\\InprocServer32", "", kModule.module_path));
  EXPECT_TRUE(HasValue(changes, kClass + "\\InprocServer32", "ThreadingModel", "Apartment"));
  EXPECT_TRUE(HasValue(changes, kClass + "\\ProgID", "", "TARVOX.TarvoxCtrl.1"));
  EXPECT_TRUE(HasValue(changes, kClass + "\\ToolboxBitmap32", "", kModule.module_path + ", 1"));
  EXPECT_TRUE(HasValue(changes, kClass + "\\MiscStatus\\1", "", "131473"));
  EXPECT_TRUE(HasValue(changes, kClass + "\\TypeLib", "", id::kTypeLibId));
  EXPECT_TRUE(HasValue(changes, kClass + "\\Version", "", "1.0"));
  EXPECT_TRUE(HasValue(changes, "HKEY_CLASSES_ROOT\\TARVOX.TarvoxCtrl.1\\CLSID", "", id::kClsid));
  EXPECT_NE(std::find(changes.begin(), changes.end(),
                      RegistryChange{RegistryChange::Kind::kCreateKey, kClass + "\\Control", "", ""}),
            changes.end());
  for (const auto& change : changes) EXPECT_EQ(change.key.find("Insertable"), std::string::npos);
}

TEST(Registration, TheTypeLibraryRecordsNameItsInterfaces) {
  const auto changes = tarvox::TypeLibRegistration(kModule);
  const std::string lib = std::string("HKEY_CLASSES_ROOT\\TypeLib\\") + id::kTypeLibId + "\\1.0";
  EXPECT_TRUE(HasValue(changes, lib, "", "Tarvox ActiveX Control module"));
  EXPECT_TRUE(HasValue(changes, lib + "\\FLAGS", "", "2"));
  EXPECT_TRUE(HasValue(changes, lib + "\\409\\linux", "", kModule.module_path));
  EXPECT_TRUE(
      HasValue(changes, std::string("HKEY_CLASSES_ROOT\\Interface\\") + id::kDispatchIid, "", "_DTarvox"));
  EXPECT_TRUE(HasValue(changes, std::string("HKEY_CLASSES_ROOT\\Interface\\") + id::kEventsIid, "",
                       "_DTarvoxEvents"));
}

TEST(Registration, CategoryDescriptionsAreCutTo127Characters) {
  const std::string long_text(200, 'd');
  EXPECT_EQ(tarvox::CategoryDescription(long_text.c_str()).size(), 127u);
  EXPECT_EQ(tarvox::CategoryDescription(id::kSafeForScriptingDescription), id::kSafeForScriptingDescription);
  EXPECT_EQ(tarvox::CategoryDescription(id::kSafeForInitializingDescription),
            id::kSafeForInitializingDescription);
}

struct FailureCase {
  int fail_at;
  std::uint32_t code;
  std::size_t steps_kept;
};

class RegistrationFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RegistrationFailure, TheFirstFailingStepEndsTheCall) {
  RecordingRegistry registry;
  registry.fail_at = GetParam().fail_at;
  EXPECT_EQ(tarvox::RegisterServer(registry, kModule), GetParam().code);
  EXPECT_EQ(registry.steps.size(), GetParam().steps_kept);
  EXPECT_EQ(registry.calls, GetParam().fail_at) << "nothing after the failure";
}

INSTANTIATE_TEST_SUITE_P(Steps, RegistrationFailure,
                         ::testing::Values(FailureCase{1, 0x80040200u, 0}, FailureCase{2, 0x80040201u, 1},
                                           FailureCase{3, 0x80040201u, 2}, FailureCase{4, 0x80040201u, 3},
                                           FailureCase{5, 0x80040201u, 4}, FailureCase{6, 0x80040201u, 5},
                                           FailureCase{7, 0x80040201u, 6}));

TEST(Unregistration, CodesOfItsSteps) {
  RecordingRegistry ok;
  EXPECT_EQ(tarvox::UnregisterServer(ok), 0u);
  ASSERT_EQ(ok.steps.size(), 2u);
  RecordingRegistry typelib;
  typelib.fail_at = 1;
  EXPECT_EQ(tarvox::UnregisterServer(typelib), 0x80040200u);
  RecordingRegistry classes;
  classes.fail_at = 2;
  EXPECT_EQ(tarvox::UnregisterServer(classes), 0x80040201u);
}

// The real registry file.
class RegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("registry.ini");
    testing_support::WriteFile(path_, kOriginal);
  }
  std::string Value(const std::string& section, const std::string& key) {
    std::string value;
    if (platform::FindProfileValue(path_, section, key, value) != platform::ProfileLookup::kFound)
      return "(none)";
    return value;
  }
  bool HasKey(const std::string& section) {
    std::string value;
    return platform::FindProfileValue(path_, section, "@", value) != platform::ProfileLookup::kNoSection;
  }

  static constexpr char kOriginal[] =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]\nHomeDir=/opt/example\n\n[SerialPorts]\n; COM1=/dev/ttyUSB0\n"
      "COM3=/dev/ttyUSB0\n";
  testing_support::TempDir dir_;
  std::string path_;
  testing_support::ScopedEnv env_{"RURIVO_D1_REGISTRY", nullptr};
};

TEST_F(RegistryFile, RegisterWritesTheRecordsAndUnregisterLeavesTheCategories) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  tarvox::PlatformRegistry file;
  ASSERT_EQ(tarvox::RegisterServer(file, kModule), 0u);
  const std::string text = testing_support::ReadFile(path_);
  EXPECT_EQ(text.substr(0, std::string(kOriginal).size()), kOriginal)
      << "the other sections stay as they were";
  EXPECT_EQ(Value(kClass, "@"), "Tarvox Control");
  EXPECT_EQ(Value(kClass + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Value("HKEY_CLASSES_ROOT\\TARVOX.TarvoxCtrl.1\\CLSID", "@"), id::kClsid);
  EXPECT_TRUE(HasKey(kClass + "\\Control"));
  EXPECT_TRUE(HasKey(kClass + "\\Implemented Categories\\" + id::kCatidSafeForScripting));
  EXPECT_TRUE(HasKey(kClass + "\\Implemented Categories\\" + id::kCatidSafeForInitializing));
  const std::string scripting =
      std::string("HKEY_CLASSES_ROOT\\Component Categories\\") + id::kCatidSafeForScripting;
  const std::string initializing =
      std::string("HKEY_CLASSES_ROOT\\Component Categories\\") + id::kCatidSafeForInitializing;
  EXPECT_EQ(Value(scripting, "409"), "Controls that are safely scriptable");
  EXPECT_EQ(Value(initializing, "409"), "Controls safely initializable from persistent data");
  const std::string lib = std::string("HKEY_CLASSES_ROOT\\TypeLib\\") + id::kTypeLibId;
  EXPECT_EQ(Value(lib + "\\1.0", "@"), "Tarvox ActiveX Control module");

  // Registering again changes nothing.
  ASSERT_EQ(tarvox::RegisterServer(file, kModule), 0u);
  EXPECT_EQ(testing_support::ReadFile(path_), text);

  ASSERT_EQ(tarvox::UnregisterServer(file), 0u);
  EXPECT_FALSE(HasKey(kClass));
  EXPECT_FALSE(HasKey(kClass + "\\InprocServer32"));
  EXPECT_FALSE(HasKey(kClass + "\\Implemented Categories\\" + id::kCatidSafeForScripting));
  EXPECT_FALSE(HasKey("HKEY_CLASSES_ROOT\\TARVOX.TarvoxCtrl.1"));
  EXPECT_FALSE(HasKey(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + id::kPropPageClsid));
  EXPECT_FALSE(HasKey(lib + "\\1.0"));
  EXPECT_FALSE(HasKey(lib));
  EXPECT_FALSE(HasKey(std::string("HKEY_CLASSES_ROOT\\Interface\\") + id::kDispatchIid));
  EXPECT_EQ(Value(scripting, "409"), "Controls that are safely scriptable") << "categories stay";
  EXPECT_EQ(Value(initializing, "409"), "Controls safely initializable from persistent data");
  EXPECT_EQ(Value("SerialPorts", "COM3"), "/dev/ttyUSB0");
  // The agent still reads its home folder.
  char home[64] = {};
  EXPECT_EQ(platform::ReadRegistryText(platform::RegistryRoot::kLocalMachine, "SOFTWARE\\Example", "HomeDir",
                                       home, sizeof home, sizeof home),
            platform::RegistryStatus::kOk);
  EXPECT_STREQ(home, "/opt/example");
}

TEST_F(RegistryFile, AnUnwritableRegistryIsTheTypeLibrarysFailure) {
  const std::string missing = dir_.File("no-such-folder/registry.ini");
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", missing.c_str());
  tarvox::PlatformRegistry file;
  EXPECT_EQ(tarvox::RegisterServer(file, kModule), 0x80040200u);
  EXPECT_EQ(tarvox::UnregisterServer(file), 0x80040200u);
}

}  // namespace
}  // namespace tarvox_test

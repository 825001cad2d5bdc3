// The view's settings and the daily log: each load of the settings, whoever
// asks for it (the start-up, the relay through the settings port), hands the
// home folder it found to the log, which writes there from then on; a save
// goes where the settings were read.
#include "shell/view_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shell/daily_log_writer.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

std::string Pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// A sound record: port 3, the VAN and NMS servers, the CAT-ID `cat_id`.
std::string Record(const std::string& cat_id) {
  return "03115200" + Pad("127.0.0.1", 20) + "000000" + Pad("127.0.0.1", 20) + "000000" + cat_id +
         Pad("SHOP", 20) + Pad("0212345678", 16) + Pad("V1", 12);
}

enum class Loader { kStartUp, kSettingsPort };

struct LoadCase {
  const char* name;
  Loader loader;
};

class ViewSettingsTest : public ::testing::TestWithParam<LoadCase> {
 protected:
  // An install folder with its settings file and log folder.
  std::string Install(const std::string& name, const std::string& cat_id) {
    const std::string folder = dir_.File(name);
    std::filesystem::create_directories(folder + "/log");
    testing_support::WriteFile(folder + "/lumocfg.ini", Record(cat_id));
    return folder;
  }

  int Load() {
    if (GetParam().loader == Loader::kSettingsPort)
      return static_cast<varnik::ISettingsStore&>(settings_).LoadSettings();
    std::optional<varnik::SettingsField> unsound;
    const int loaded = settings_.Load(&unsound);
    EXPECT_FALSE(unsound.has_value()) << "the record is sound";
    return loaded;
  }

  static std::string LogOf(const std::string& folder) {
    const std::string path = folder + "/log/VUR20240305.log";
    return std::filesystem::exists(path) ? ReadFile(path) : "";
  }

  TempDir dir_;
  testing_support::FakeClock clock_;
  testing_support::RecordingNotifier notifier_;
  varnik::DailyLogWriter log_{clock_};
  varnik::ViewSettings settings_{notifier_, log_};
};

TEST_P(ViewSettingsTest, TheLogFollowsTheHomeFolderOfEachLoad) {
  const std::string first = Install("first", "A000000001");
  const std::string second = Install("second", "B000000002");
  std::optional<ScopedEnv> install;

  install.emplace("RURIVO_D1_DIR", first.c_str());
  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(std::string(settings_.settings().m_CatId.data()), "A000000001");
  EXPECT_EQ(log_.WriteLog("one"), 1);

  install.reset();
  install.emplace("RURIVO_D1_DIR", second.c_str());
  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(std::string(settings_.settings().m_CatId.data()), "B000000002");
  EXPECT_EQ(log_.WriteLog("two"), 1);

  EXPECT_EQ(LogOf(first), "09:07:03 > one\r\n");
  EXPECT_EQ(LogOf(second), "09:07:03 > two\r\n");
}

TEST_P(ViewSettingsTest, ASaveGoesWhereTheSettingsWereRead) {
  const std::string folder = Install("install", "A000000001");
  const ScopedEnv install("RURIVO_D1_DIR", folder.c_str());
  ASSERT_EQ(Load(), 1);
  settings_.settings().m_CatId = {'C', '0', '0', '0', '0', '0', '0', '0', '0', '3'};
  ASSERT_EQ(settings_.SaveSettings(), 1);
  EXPECT_EQ(ReadFile(folder + "/lumocfg.ini").substr(0, 118), Record("C000000003"));
  EXPECT_EQ(notifier_.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Loads, ViewSettingsTest,
                         ::testing::Values(LoadCase{"AtStartUp", Loader::kStartUp},
                                           LoadCase{"ThroughTheSettingsPort", Loader::kSettingsPort}),
                         [](const ::testing::TestParamInfo<LoadCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace

// The settings dialog's logic, without widgets: the controls are a fake that
// records what the dialog sets and plays what a user does; the settings file
// is real, in a private install folder.
#include "ui/port_setting_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fake_dialog_controls.h"
#include "platform/dialog.h"
#include "stores/settings_store.h"
#include "test_support.h"
#include "ui_expected_texts.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using ui_test::FakeDialogControls;
using Dlg = varnik::CPortSettingDlg;

std::string Pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// The record of the settings example: port 3 at 115200 baud, VAN server
// 192.168.1.10 port 5000, NMS server 10.0.0.2 port 9000, CAT-ID A123456789,
// no merchant name, telephone number or Version.
const std::string kExampleRecord = "03115200" + Pad("192.168.1.10", 20) + "005000" + Pad("10.0.0.2", 20) +
                                   "009000" + "A123456789" + std::string(48, ' ');

class PortSettingDlgTest : public ::testing::Test {
 protected:
  PortSettingDlgTest() { std::filesystem::create_directories(dir_.File("install")); }

  std::string SettingsFile() const { return dir_.File("install/lumocfg.ini"); }
  void WriteRecord(const std::string& record) { WriteFile(SettingsFile(), record); }
  std::string Saved() const { return ReadFile(SettingsFile()); }
  std::string SavedField(std::size_t offset, std::size_t width) const {
    return Saved().substr(offset, width);
  }

  // The dialog as a command builds and shows it.
  struct Shown {
    Dlg dialog;
    FakeDialogControls controls;
    explicit Shown(const std::array<char, varnik::kHomeDirBytes>& home)
        : dialog(home), controls(Dlg::Template()) {
      EXPECT_TRUE(dialog.OnInitDialog(controls));
    }
  };

  TempDir dir_;
  ScopedEnv install_{"RURIVO_D1_DIR", dir_.File("install").c_str()};
  std::array<char, varnik::kHomeDirBytes> view_home_{'.'};
};

TEST_F(PortSettingDlgTest, TheExampleRecordSelectsCom3And115200) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  EXPECT_EQ(shown.dialog.port_position(), 2);
  EXPECT_EQ(shown.dialog.speed_position(), 6);
  EXPECT_EQ(shown.controls.control(Dlg::kPortList).selection, 2);
  EXPECT_EQ(shown.controls.control(Dlg::kPortList).items[2], "COM3");
  EXPECT_EQ(shown.controls.control(Dlg::kSpeedList).selection, 6);
  EXPECT_EQ(shown.controls.control(Dlg::kSpeedList).items[6], "115200");
  // The dialog's reader keeps all 20 characters of the addresses; the
  // address fields show the four numbers.
  EXPECT_EQ(std::string(shown.dialog.VanIp()), Pad("192.168.1.10", 20));
  EXPECT_EQ(shown.controls.control(Dlg::kVanAddress).text, "192.168.1.10");
  EXPECT_EQ(shown.controls.control(Dlg::kNmsAddress).text, "10.0.0.2");
  EXPECT_EQ(shown.controls.control(Dlg::kVanPort).text, "5000");
  EXPECT_EQ(shown.controls.control(Dlg::kNmsPort).text, "9000");
  EXPECT_EQ(shown.controls.control(Dlg::kCatId).text, "A123456789");
  // An empty merchant name and telephone number read as empty texts; the
  // Version as its 12 blanks.
  EXPECT_EQ(shown.controls.control(Dlg::kShopName).text, "");
  EXPECT_EQ(shown.controls.control(Dlg::kShopPhone).text, "");
  EXPECT_EQ(shown.controls.control(Dlg::kVersion).text, std::string(12, ' '));
  EXPECT_EQ(shown.dialog.current_tab(), 0);
  // The home folder is where the file was found.
  EXPECT_EQ(std::string(shown.dialog.home_dir().data()), dir_.File("install"));
}

TEST_F(PortSettingDlgTest, TheListsHoldTheTenPortsAndTheSevenSpeedsInOrder) {
  FakeDialogControls controls(Dlg::Template());
  const auto& ports = controls.control(Dlg::kPortList).items;
  ASSERT_EQ(ports.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ports[static_cast<std::size_t>(i)], "COM" + std::to_string(i + 1));
  EXPECT_EQ(controls.control(Dlg::kSpeedList).items,
            (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200", "38400", "115200"}));
  EXPECT_EQ(std::string(Dlg::Template().title), ui_expected::kDialogTitle);
  EXPECT_EQ(Dlg::Template().resource, 130);
}

TEST_F(PortSettingDlgTest, ChoosingCom10GivesPort10AndOkSavesIt) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  shown.controls.Choose(shown.dialog, Dlg::kPortList, 9);
  EXPECT_EQ(shown.dialog.PortNumber(), 10);
  EXPECT_EQ(shown.dialog.port_position(), 9);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(SavedField(0, 2), "10");
}

TEST_F(PortSettingDlgTest, ASpeedNotInTheListSelectsNothingAndIsSavedBackUnchanged) {
  std::string record = kExampleRecord;
  record.replace(2, 6, "057600");
  WriteRecord(record);
  Shown shown(view_home_);
  EXPECT_EQ(shown.dialog.speed_position(), -1);
  EXPECT_EQ(shown.controls.control(Dlg::kSpeedList).selection, -1);
  EXPECT_EQ(shown.dialog.BaudRate(), 57600);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(SavedField(2, 6), "057600");
}

TEST_F(PortSettingDlgTest, AChosenSpeedIsTheEntrysNumber) {
  std::string record = kExampleRecord;
  record.replace(2, 6, "057600");
  WriteRecord(record);
  Shown shown(view_home_);
  shown.controls.Choose(shown.dialog, Dlg::kSpeedList, 3);
  EXPECT_EQ(shown.dialog.BaudRate(), 9600);
  EXPECT_EQ(shown.dialog.speed_position(), 3);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(SavedField(2, 6), "009600");
}

// The per-tab table: each tab shows exactly its controls; the tab strip, the
// group frame and the buttons always stay; the Version never shows.
struct TabCase {
  int tab;
  std::vector<int> shown;
};

class PortSettingTabTest : public PortSettingDlgTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(PortSettingTabTest, ShowsExactlyTheControlsOfItsRow) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  // Away and back, so that every tab is reached from another one.
  shown.controls.PickTab(shown.dialog, Dlg::kTabStrip, (GetParam().tab + 1) % 4);
  shown.controls.PickTab(shown.dialog, Dlg::kTabStrip, GetParam().tab);
  EXPECT_EQ(shown.dialog.current_tab(), GetParam().tab);
  std::vector<int> expected = GetParam().shown;
  for (const int always :
       {int{Dlg::kTabStrip}, int{Dlg::kGroupFrame}, platform::kIdOk, platform::kIdCancel}) {
    expected.push_back(always);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown.controls.ShownIds(), expected);
  EXPECT_FALSE(shown.controls.control(Dlg::kVersion).shown);
  EXPECT_FALSE(shown.controls.control(Dlg::kVersionLabel).shown);
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, PortSettingTabTest,
    ::testing::Values(TabCase{0, {1020, 1016, 1010, 1011}}, TabCase{1, {1014, 1015, 1012, 1013}},
                      TabCase{2, {1014, 1015, 1027, 1028, 1021, 1018}}, TabCase{3, {1029, 1026, 1031, 1030}}),
    [](const ::testing::TestParamInfo<TabCase>& param) { return "Tab" + std::to_string(param.param.tab); });

TEST_F(PortSettingDlgTest, TheFirstTabIsShownWhenTheDialogOpensWithItsFourCaptions) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  const auto& tabs = shown.controls.control(Dlg::kTabStrip).tabs;
  ASSERT_EQ(tabs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tabs[i], ui_expected::kTabs[i]);
  EXPECT_TRUE(shown.controls.control(Dlg::kPortList).shown);
  EXPECT_FALSE(shown.controls.control(Dlg::kVanAddress).shown);
  EXPECT_FALSE(shown.controls.control(Dlg::kNmsAddress).shown);
}

TEST_F(PortSettingDlgTest, TheVersionSurvivesASaveThoughItIsNeverShown) {
  std::string record = kExampleRecord;
  record.replace(106, 12, "V2.7 build 9");
  WriteRecord(record);
  Shown shown(view_home_);
  for (int tab = 0; tab < 4; ++tab) {
    shown.controls.PickTab(shown.dialog, Dlg::kTabStrip, tab);
    EXPECT_FALSE(shown.controls.control(Dlg::kVersion).shown) << "tab " << tab;
  }
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(SavedField(106, 12), "V2.7 build 9");
  EXPECT_EQ(std::string(shown.dialog.Version()), "V2.7 build 9");
}

TEST_F(PortSettingDlgTest, AnInvalidPortFieldShowsTheMessageKeepsTheDialogOpenAndSavesNothing) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  shown.controls.Choose(shown.dialog, Dlg::kPortList, 4);
  shown.controls.Type(Dlg::kVanPort, "50x0");
  shown.controls.Type(Dlg::kCatId, "B999999999");
  EXPECT_FALSE(shown.dialog.OnOK(shown.controls));
  ASSERT_EQ(shown.controls.messages().size(), 1u);
  EXPECT_EQ(shown.controls.messages()[0], ui_expected::kPositiveInteger);
  EXPECT_EQ(shown.controls.captions()[0], "Varnik");
  EXPECT_EQ(shown.controls.focus(), Dlg::kVanPort);
  EXPECT_EQ(Saved(), kExampleRecord) << "nothing is saved while a port field is invalid";
  // The entries after the invalid field were not taken.
  EXPECT_EQ(std::string(shown.dialog.CatId()), "A123456789");

  // A corrected OK saves everything.
  shown.controls.Type(Dlg::kVanPort, "7000");
  EXPECT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(shown.controls.messages().size(), 1u);
  EXPECT_EQ(SavedField(0, 2), "05");
  EXPECT_EQ(SavedField(28, 6), "007000");
  EXPECT_EQ(SavedField(60, 10), "B999999999");
}

// What a port field may hold: a whole number of zero or more, of up to the
// six digits of the record's field.
struct PortFieldCase {
  const char* text;
  bool accepted;
  const char* saved;
};

class PortFieldTest : public PortSettingDlgTest, public ::testing::WithParamInterface<PortFieldCase> {};

TEST_P(PortFieldTest, IsTakenOnlyAsAWholeNumber) {
  WriteRecord(kExampleRecord);
  for (const int field : {Dlg::kVanPort, Dlg::kNmsPort}) {
    Shown shown(view_home_);
    shown.controls.Type(field, GetParam().text);
    EXPECT_EQ(shown.dialog.OnOK(shown.controls), GetParam().accepted) << field;
    EXPECT_EQ(shown.controls.messages().size(), GetParam().accepted ? 0u : 1u) << field;
    const std::size_t offset = field == Dlg::kVanPort ? 28 : 54;
    if (GetParam().accepted) {
      EXPECT_EQ(SavedField(offset, 6), GetParam().saved) << field;
    } else {
      EXPECT_EQ(Saved(), kExampleRecord) << field;
    }
    WriteRecord(kExampleRecord);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PortFieldTest,
    ::testing::Values(PortFieldCase{"0", true, "000000"}, PortFieldCase{"65535", true, "065535"},
                      PortFieldCase{"999999", true, "999999"}, PortFieldCase{" 42 ", true, "000042"},
                      PortFieldCase{"", false, nullptr}, PortFieldCase{"-1", false, nullptr},
                      PortFieldCase{"1000000", false, nullptr}, PortFieldCase{"12.5", false, nullptr},
                      PortFieldCase{"abc", false, nullptr}));

TEST_F(PortSettingDlgTest, AnInvalidNmsPortStopsTheReadingThere) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  shown.controls.Type(Dlg::kVanPort, "6000");
  shown.controls.Type(Dlg::kNmsPort, "");
  EXPECT_FALSE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(shown.controls.focus(), Dlg::kNmsPort);
  EXPECT_EQ(Saved(), kExampleRecord);
}

TEST_F(PortSettingDlgTest, CancelSavesNothing) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  shown.controls.Choose(shown.dialog, Dlg::kPortList, 0);
  shown.controls.Type(Dlg::kVanPort, "1");
  shown.dialog.OnCancel(shown.controls);
  EXPECT_EQ(Saved(), kExampleRecord);
}

TEST_F(PortSettingDlgTest, WithoutASettingsFileNothingIsSelectedAndOkWritesANewFile) {
  Shown shown(view_home_);
  EXPECT_EQ(shown.dialog.port_position(), -1);
  EXPECT_EQ(shown.dialog.speed_position(), -1);
  EXPECT_EQ(shown.controls.control(Dlg::kPortList).selection, -1);
  EXPECT_EQ(shown.controls.control(Dlg::kSpeedList).selection, -1);
  EXPECT_EQ(shown.controls.control(Dlg::kVanAddress).text, "");
  EXPECT_EQ(shown.controls.control(Dlg::kVanPort).text, "0");
  EXPECT_EQ(shown.controls.control(Dlg::kCatId).text, "");
  shown.controls.Choose(shown.dialog, Dlg::kPortList, 1);
  shown.controls.Choose(shown.dialog, Dlg::kSpeedList, 6);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  // The new file goes into the install folder, where the agent looks first.
  EXPECT_EQ(SavedField(0, 8), "02115200");
  EXPECT_EQ(std::string(shown.dialog.home_dir().data()), dir_.File("install"));
}

// Runs the test in another current folder.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(old_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path old_;
};

TEST_F(PortSettingDlgTest, WithoutAnyFileAndNoInstallFolderOkWritesIntoTheCurrentFolder) {
  std::filesystem::create_directories(dir_.File("here"));
  ScopedCurrentFolder here(dir_.File("here"));
  ScopedEnv missing("RURIVO_D1_DIR", dir_.File("not-installed").c_str());
  Shown shown(view_home_);
  shown.controls.Choose(shown.dialog, Dlg::kPortList, 6);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(ReadFile(dir_.File("here/lumocfg.ini")).substr(0, 2), "07");
  EXPECT_EQ(std::string(shown.dialog.home_dir().data()), ".");
}

TEST_F(PortSettingDlgTest, AFileFoundInTheCurrentFolderIsSavedBackThere) {
  std::filesystem::create_directories(dir_.File("here"));
  WriteFile(dir_.File("here/lumocfg.ini"), kExampleRecord);
  ScopedCurrentFolder here(dir_.File("here"));
  Shown shown(view_home_);
  EXPECT_EQ(shown.dialog.port_position(), 2);
  shown.controls.Choose(shown.dialog, Dlg::kPortList, 0);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(ReadFile(dir_.File("here/lumocfg.ini")).substr(0, 2), "01");
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(PortSettingDlgTest, TheAddressFieldsGiveFourDottedNumbers) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  shown.controls.Type(Dlg::kVanAddress, "10.1.");  // fields left blank are 0
  shown.controls.Type(Dlg::kNmsAddress, "");       // an empty field is no address
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(SavedField(8, 20), Pad("10.1.0.0", 20));
  EXPECT_EQ(SavedField(34, 20), std::string(20, ' '));
}

TEST_F(PortSettingDlgTest, AnUnchangedDialogSavesTheRecordItRead) {
  std::string record = kExampleRecord;
  record.replace(70, 20, Pad("SHOP", 20));
  record.replace(90, 16, Pad("0212345678", 16));
  WriteRecord(record);
  Shown shown(view_home_);
  // Shown without their padding, so that the fields take keys at both ends.
  EXPECT_EQ(shown.controls.control(Dlg::kShopName).text, "SHOP");
  EXPECT_EQ(shown.controls.control(Dlg::kShopPhone).text, "0212345678");
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(Saved(), record);
}

TEST_F(PortSettingDlgTest, ATextLongerThanItsFieldIsCutAtACharacterAndSpillsNowhere) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  shown.controls.Type(Dlg::kShopName, ui_expected::kLongShopName);
  shown.controls.Type(Dlg::kShopPhone, "02-1234-5678");
  shown.controls.Type(Dlg::kCatId, "ABCDEFGHIJKLMNOP");
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  const std::string saved = Saved();
  ASSERT_EQ(saved.size(), 118u);
  EXPECT_EQ(saved.substr(60, 10), "ABCDEFGHIJ");
  EXPECT_EQ(saved.substr(70, 20), ui_expected::kLongShopNameCut);
  EXPECT_EQ(saved.substr(90, 16), Pad("02-1234-5678", 16));
}

TEST_F(PortSettingDlgTest, HalfACharacterIsNeverKept) {
  WriteRecord(kExampleRecord);
  Shown shown(view_home_);
  // Nine ASCII letters and a two-byte character: the character does not fit
  // the ten bytes of the CAT-ID whole, so it goes whole.
  shown.controls.Type(Dlg::kCatId, std::string("ABCDEFGHI") + ui_expected::kLongShopName);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(SavedField(60, 10), "ABCDEFGHI ");
}

TEST_F(PortSettingDlgTest, AStrangeAddressInTheFileIsShownAsAnEmptyField) {
  std::string record = kExampleRecord;
  record.replace(8, 20, Pad("van.example", 20));
  record.replace(34, 20, Pad("10.0.0.300", 20));
  WriteRecord(record);
  Shown shown(view_home_);
  EXPECT_EQ(shown.controls.control(Dlg::kVanAddress).text, "");
  EXPECT_EQ(shown.controls.control(Dlg::kNmsAddress).text, "");
}

// "0.0.0.0", which older Windows builds wrote for an empty address field,
// sets no server, as blanks do: an empty field, saved as blanks; so is a
// field the merchant fills with zeros.
TEST_F(PortSettingDlgTest, AnAddressThatSetsNoServerIsAnEmptyFieldSavedAsBlanks) {
  std::string record = kExampleRecord;
  record.replace(8, 20, Pad("0.0.0.0", 20));
  WriteRecord(record);
  Shown shown(view_home_);
  EXPECT_EQ(shown.controls.control(Dlg::kVanAddress).text, "");
  EXPECT_EQ(shown.controls.control(Dlg::kNmsAddress).text, "10.0.0.2");
  shown.controls.Type(Dlg::kNmsAddress, "0.0.0.0");
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  EXPECT_EQ(SavedField(8, 20), std::string(20, ' '));
  EXPECT_EQ(SavedField(34, 20), std::string(20, ' '));
  EXPECT_EQ(Saved().substr(54), kExampleRecord.substr(54));
}

// A record the start-up check finds damaged (a TAB in a text field, the
// Version too, which the dialog never shows; an address that is no
// address) is sound once OK saved it, so that its box does not come back.
struct DamagedCase {
  const char* name;
  std::size_t offset;
  std::string bytes;
  std::string saved;  // the bytes there after OK
};

class DamagedRecordTest : public PortSettingDlgTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedRecordTest, OkLeavesARecordThatPassesTheCheck) {
  std::string record = kExampleRecord;
  record.replace(70, 20, Pad("SHOP", 20));
  record.replace(106, 12, Pad("V1", 12));
  record.replace(GetParam().offset, GetParam().bytes.size(), GetParam().bytes);
  varnik::SettingsRecord before{};
  record.copy(before.data(), record.size());
  ASSERT_TRUE(varnik::CheckSettingsRecord(before).has_value()) << "the case is a damaged record";
  WriteRecord(record);
  Shown shown(view_home_);
  ASSERT_TRUE(shown.dialog.OnOK(shown.controls));
  const std::string saved = Saved();
  ASSERT_EQ(saved.size(), record.size());
  varnik::SettingsRecord after{};
  saved.copy(after.data(), saved.size());
  EXPECT_FALSE(varnik::CheckSettingsRecord(after).has_value());
  EXPECT_EQ(saved.substr(GetParam().offset, GetParam().saved.size()), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DamagedRecordTest,
    ::testing::Values(DamagedCase{"TabInTheVersion", 106, "V\t1", "V 1"},
                      DamagedCase{"TabInTheCatId", 60, "A12\t456789", "A12 456789"},
                      DamagedCase{"DeleteInTheName", 70, "SH\x7fP", "SH P"},
                      DamagedCase{"EscapeInTheTelephone", 90,
                                  "02\x1b"
                                  "123",
                                  "02 123"},
                      DamagedCase{"NoAddress", 8, Pad("host.example", 20), std::string(20, ' ')}),
    [](const ::testing::TestParamInfo<DamagedCase>& damaged) { return std::string(damaged.param.name); });

}  // namespace

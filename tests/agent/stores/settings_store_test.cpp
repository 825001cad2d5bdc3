// The settings record: both readers, the writer, the home folder and its
// fallback, and bad files.
#include "stores/settings_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "test_support.h"
#include "texts/varnik_texts.h"

namespace {

using testing_support::ReadFile;
using testing_support::RecordingNotifier;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using varnik::RecordReader;
using varnik::Settings;
using varnik::SettingsRecord;
using varnik::SettingsStore;

// Port 3, 115200 baud, VAN 192.168.1.10:5000, NMS 10.0.0.2:9000, CAT-ID
// A123456789, empty name, telephone and Version.
const std::string kExample = std::string("03115200") + "192.168.1.10" + std::string(8, ' ') + "005000" +
                             "10.0.0.2" + std::string(12, ' ') + "009000" + "A123456789" +
                             std::string(48, ' ');

SettingsRecord Record(const std::string& bytes) {
  SettingsRecord record{};
  std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), varnik::kSettingsRecordBytes));
  return record;
}

std::string Text(const char* s) { return s; }

TEST(SettingsRecord, ExampleReadByTheView) {
  ASSERT_EQ(kExample.size(), 118u);
  Settings s;
  varnik::ParseSettingsRecord(Record(kExample), RecordReader::kView, s);
  EXPECT_EQ(s.m_PortNumber, 3);
  EXPECT_EQ(s.m_BaudRate, 115200);
  EXPECT_EQ(Text(s.m_VanIp.data()), "192.168.1.10   ");
  EXPECT_EQ(s.m_VanPort, 5000);
  EXPECT_EQ(Text(s.m_NmsIp.data()), "10.0.0.2       ");
  EXPECT_EQ(s.m_NmsPort, 9000);
  EXPECT_EQ(Text(s.m_CatId.data()), "A123456789");
  EXPECT_EQ(Text(s.m_ShopName.data()), std::string(20, ' '));
  EXPECT_EQ(Text(s.m_ShopPhone.data()), std::string(16, ' '));
  EXPECT_EQ(Text(s.m_Version.data()), std::string(12, ' '));
}

TEST(SettingsRecord, ExampleReadByTheDialog) {
  Settings s;
  varnik::ParseSettingsRecord(Record(kExample), RecordReader::kDialog, s);
  EXPECT_EQ(Text(s.m_VanIp.data()), "192.168.1.10        ");
  EXPECT_EQ(Text(s.m_NmsIp.data()), "10.0.0.2            ");
  EXPECT_EQ(Text(s.m_ShopName.data()), "");
  EXPECT_EQ(Text(s.m_ShopPhone.data()), "");
  EXPECT_EQ(Text(s.m_Version.data()), std::string(12, ' '));
}

// The dialog looks at the first 14 of the telephone's 16 characters only.
TEST(SettingsRecord, DialogJudgesTheTelephoneByItsFirst14Characters) {
  std::string bytes = kExample;
  bytes.replace(90 + 14, 2, "12");
  Settings s;
  varnik::ParseSettingsRecord(Record(bytes), RecordReader::kDialog, s);
  EXPECT_EQ(Text(s.m_ShopPhone.data()), "");
  bytes.replace(90 + 13, 1, "9");
  varnik::ParseSettingsRecord(Record(bytes), RecordReader::kDialog, s);
  EXPECT_EQ(Text(s.m_ShopPhone.data()), std::string(13, ' ') + "912");
}

TEST(SettingsRecord, WriterPadsAndCutsEveryField) {
  Settings s;
  s.m_PortNumber = 7;
  s.m_BaudRate = 9600;
  std::strcpy(s.m_VanIp.data(), "1.2.3.4");
  s.m_VanPort = 443;
  std::strcpy(s.m_NmsIp.data(), "5.6.7.8");
  s.m_NmsPort = 65535;
  // An empty CAT-ID, a merchant name of three Korean syllables in CP949, and a telephone.
  std::strcpy(s.m_ShopName.data(), "\xB0\xA1\xB8\xCD\xC1\xA1");
  std::strcpy(s.m_ShopPhone.data(), "0212345678");
  std::strcpy(s.m_Version.data(), "v1");
  std::array<char, varnik::kSettingsRecordBytes> record{};
  varnik::FormatSettingsRecord(s, record);
  const std::string bytes(record.data(), record.size());
  EXPECT_EQ(bytes.substr(0, 2), "07");
  EXPECT_EQ(bytes.substr(2, 6), "009600");
  EXPECT_EQ(bytes.substr(8, 20), "1.2.3.4" + std::string(13, ' '));
  EXPECT_EQ(bytes.substr(28, 6), "000443");
  EXPECT_EQ(bytes.substr(54, 6), "065535");
  EXPECT_EQ(bytes.substr(60, 10), std::string(10, ' '));
  EXPECT_EQ(bytes.substr(70, 20), "\xB0\xA1\xB8\xCD\xC1\xA1" + std::string(14, ' '));
  EXPECT_EQ(bytes.substr(90, 16), "0212345678" + std::string(6, ' '));
  EXPECT_EQ(bytes.substr(106, 12), "v1" + std::string(10, ' '));

  // What follows the empty CAT-ID reads back unchanged.
  Settings back;
  varnik::ParseSettingsRecord(Record(bytes), RecordReader::kDialog, back);
  EXPECT_EQ(Text(back.m_CatId.data()), std::string(10, ' '));
  EXPECT_EQ(Text(back.m_ShopName.data()), Text(s.m_ShopName.data()) + std::string(14, ' '));
  EXPECT_EQ(back.m_NmsPort, 65535);
}

TEST(SettingsRecord, ValuesLongerThanTheirFieldNeverSpill) {
  Settings s;
  s.m_PortNumber = 123;  // three digits in a field of two
  std::memset(s.m_ShopName.data(), 'N', 20);
  std::memset(s.m_CatId.data(), 'C', 10);
  std::array<char, varnik::kSettingsRecordBytes> record{};
  varnik::FormatSettingsRecord(s, record);
  const std::string bytes(record.data(), record.size());
  EXPECT_EQ(bytes.substr(0, 2), "12");
  EXPECT_EQ(bytes.substr(2, 6), "000000");
  EXPECT_EQ(bytes.substr(60, 10), std::string(10, 'C'));
  EXPECT_EQ(bytes.substr(70, 20), std::string(20, 'N'));
  EXPECT_EQ(bytes.substr(90, 16), std::string(16, ' '));
}

struct BadRecordCase {
  const char* name;
  std::string bytes;
  int port;
  int baud;
  std::string van_ip;  // the view's 15 characters
};

class BadRecordTest : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(BadRecordTest, ReadsWhatIsThereAndZeroOrEmptyForTheRest) {
  const BadRecordCase& c = GetParam();
  Settings s;
  varnik::ParseSettingsRecord(Record(c.bytes), RecordReader::kView, s);
  EXPECT_EQ(s.m_PortNumber, c.port);
  EXPECT_EQ(s.m_BaudRate, c.baud);
  EXPECT_EQ(Text(s.m_VanIp.data()), c.van_ip);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadRecordTest,
    ::testing::Values(BadRecordCase{"Empty", "", 0, 0, ""}, BadRecordCase{"OnlyThePort", "05", 5, 0, ""},
                      BadRecordCase{"CutInsideTheAddress", "03115200192.16", 3, 115200, "192.16"},
                      BadRecordCase{"NonDigits", "x3abcdef1.1.1.1", 0, 0, "1.1.1.1"},
                      BadRecordCase{"BlanksAndSign", " 4 +9600", 4, 9600, ""},
                      BadRecordCase{"DigitsThenJunk", "1x96z0001", 1, 96, "1"},
                      BadRecordCase{"NulInsideTheNumber",
                                    std::string("0\0"
                                                "115200",
                                                8),
                                    0, 115200, ""},
                      BadRecordCase{"NulInsideTheAddress", std::string("03115200ab\0cd", 13), 3, 115200,
                                    "ab"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(install_.path() + "/install");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::create_directory(install_.path() + "/cwd");
    std::filesystem::current_path(install_.path() + "/cwd");
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }
  std::string InstallFile() const { return install_.path() + "/install/lumocfg.ini"; }
  std::string CwdFile() const { return install_.path() + "/cwd/lumocfg.ini"; }

  TempDir install_;
  ScopedEnv folder_{"RURIVO_D1_DIR", (install_.path() + "/install").c_str()};
  std::filesystem::path old_cwd_;
  std::array<char, varnik::kHomeDirBytes> home_{};
  Settings settings_;
};

TEST_F(SettingsFileTest, LoadsFromTheInstallFolder) {
  WriteFile(InstallFile(), kExample);
  ASSERT_EQ(SettingsStore::LoadSettings(home_, RecordReader::kView, settings_), 1);
  EXPECT_EQ(Text(home_.data()), install_.path() + "/install");
  EXPECT_EQ(settings_.m_PortNumber, 3);
}

TEST_F(SettingsFileTest, FallsBackToTheCurrentFolderAndSavesBackThere) {
  WriteFile(CwdFile(), kExample);
  ASSERT_EQ(SettingsStore::LoadSettings(home_, RecordReader::kView, settings_), 1);
  EXPECT_EQ(Text(home_.data()), ".");
  settings_.m_PortNumber = 4;
  ASSERT_EQ(SettingsStore::SaveSettings(home_, settings_), 1);
  EXPECT_EQ(ReadFile(CwdFile()).substr(0, 2), "04");
  EXPECT_FALSE(std::filesystem::exists(InstallFile()));
  EXPECT_EQ(ReadFile(CwdFile()).size(), 118u);
}

TEST_F(SettingsFileTest, NoFileAnywhereLeavesTheFieldsAndGivesDot) {
  settings_.m_PortNumber = 9;
  EXPECT_EQ(SettingsStore::LoadSettings(home_, RecordReader::kView, settings_), 0);
  EXPECT_EQ(settings_.m_PortNumber, 9);
  EXPECT_EQ(Text(home_.data()), ".");
}

TEST_F(SettingsFileTest, ViewSaveKeepsTheMerchantFields) {
  std::string bytes = kExample;
  bytes.replace(70, 8, "SHOPNAME");
  bytes.replace(90, 10, "0212345678");
  bytes.replace(106, 4, "V1.0");
  WriteFile(InstallFile(), bytes);
  ASSERT_EQ(SettingsStore::LoadSettings(home_, RecordReader::kView, settings_), 1);
  settings_.m_PortNumber = 4;
  ASSERT_EQ(SettingsStore::SaveSettings(home_, settings_), 1);
  bytes.replace(0, 2, "04");
  // The view keeps 15 characters of an address: the rest of the field is
  // written back as blanks, which is what it held.
  EXPECT_EQ(ReadFile(InstallFile()), bytes);
}

TEST_F(SettingsFileTest, BadFilesAreReadWithinTheRecord) {
  for (std::size_t size : {std::size_t{0}, std::size_t{117}, std::size_t{1} << 20}) {
    std::string bytes =
        size <= kExample.size() ? kExample.substr(0, size) : kExample + std::string(size - 118, 'j');
    WriteFile(InstallFile(), bytes);
    Settings s;
    ASSERT_EQ(SettingsStore::LoadSettings(home_, RecordReader::kView, s), 1) << size;
    EXPECT_EQ(s.m_PortNumber, size == 0 ? 0 : 3) << size;
    EXPECT_EQ(Text(s.m_Version.data()), size == 0     ? ""
                                        : size == 117 ? std::string(11, ' ')
                                                      : std::string(12, ' '));
  }
}

TEST_F(SettingsFileTest, LineEndInsideTheRecordEndsIt) {
  std::string bytes = kExample;
  bytes[20] = '\n';
  WriteFile(InstallFile(), bytes);
  ASSERT_EQ(SettingsStore::LoadSettings(home_, RecordReader::kView, settings_), 1);
  EXPECT_EQ(settings_.m_VanPort, 0);
  EXPECT_EQ(Text(settings_.m_CatId.data()), "");
}

TEST_F(SettingsFileTest, FailedSaveLeavesTheOldRecord) {
  WriteFile(InstallFile(), kExample);
  std::array<char, varnik::kHomeDirBytes> missing{};
  std::strcpy(missing.data(), (install_.path() + "/no-such-folder").c_str());
  EXPECT_EQ(SettingsStore::SaveSettings(missing, settings_), 0);
  EXPECT_EQ(ReadFile(InstallFile()), kExample);
}

TEST(SettingsHomeFolder, HomeFolderOf255BytesFitsAndLongerFallsBack) {
  TempDir base;
  std::string folder = base.path();
  while (folder.size() < 255)
    folder += "/" + std::string(std::min<std::size_t>(60, 254 - folder.size()), 'h');
  folder.resize(255);
  while (folder.back() == '/') folder.back() = 'h';
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/lumocfg.ini", kExample);
  std::array<char, varnik::kHomeDirBytes> home{};
  Settings s;
  {
    ScopedEnv env("RURIVO_D1_DIR", folder.c_str());
    ASSERT_EQ(SettingsStore::LoadSettings(home, RecordReader::kView, s), 1);
    EXPECT_EQ(Text(home.data()), folder);
    EXPECT_EQ(SettingsStore::SaveSettings(home, s), 1);
  }
  const std::string longer = folder + "x";
  std::filesystem::create_directories(longer);
  WriteFile(longer + "/lumocfg.ini", kExample);
  ScopedEnv env("RURIVO_D1_DIR", longer.c_str());
  Settings t;
  EXPECT_EQ(SettingsStore::LoadSettings(home, RecordReader::kView, t), 0)
      << "a home folder that does not fit is not cut";
  EXPECT_EQ(Text(home.data()), ".");
}

class HomeDirTest : public ::testing::Test {
 protected:
  void UseRegistry(const std::string& value_line) {
    WriteFile(dir_.File("registry.ini"),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xEB\xA3\xA8\xEB\xAA\xA8\xEC\xA0\x95\xEB\xB3\xB4\xED\x86\xB5"
              "\xEC\x8B\xA0(\xEC\xA3\xBC)\\RuriVO_D1]\n" +
                  value_line + "\n");
  }
  TempDir dir_;
  ScopedEnv registry_{"RURIVO_D1_REGISTRY", dir_.File("registry.ini").c_str()};
  RecordingNotifier notifier_;
  std::array<char, varnik::kHomeDirBytes> home_{};
};

TEST_F(HomeDirTest, RegistryValueBecomesTheHomeFolder) {
  UseRegistry("HomeDir=/opt/rurivo_d1");
  varnik::EstablishHomeDir(home_, notifier_);
  EXPECT_EQ(Text(home_.data()), "/opt/rurivo_d1");
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(HomeDirTest, EmptyValueGivesTheCurrentFolderSilently) {
  UseRegistry("HomeDir=");
  varnik::EstablishHomeDir(home_, notifier_);
  EXPECT_EQ(Text(home_.data()), ".");
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(HomeDirTest, MissingValueGivesTheCurrentFolderSilently) {
  UseRegistry("Other=1");
  varnik::EstablishHomeDir(home_, notifier_);
  EXPECT_EQ(Text(home_.data()), ".");
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(HomeDirTest, MissingKeyTellsTheUserToReinstall) {
  varnik::EstablishHomeDir(home_, notifier_);  // no registry file
  EXPECT_EQ(Text(home_.data()), ".");
  ASSERT_EQ(notifier_.count(), 1u);
  EXPECT_EQ(notifier_.boxes()[0].text, varnik::text::kRegistryMissing);
  // The reinstall message, which starts with "LUMO Check" and a CP949 syllable.
  EXPECT_EQ(notifier_.boxes()[0].text.substr(0, 12), "LUMO Check\xB0\xA1");
}

}  // namespace

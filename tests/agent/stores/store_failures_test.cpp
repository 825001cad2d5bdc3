// The stores when the world is against them: a full disk under the status
// and result files, special files in the place of the print file and the
// settings, other users beside the card data, a writer's leftovers, a
// settings record that is not sound and values that do not fit it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/log_writer.h"
#include "platform/profile_file.h"
#include "rurivo/shared.h"
#include "stores/install_folder_files.h"
#include "stores/settings_store.h"
#include "stores/shared_areas.h"
#include "test_support.h"
#include "texts/varnik_texts.h"

namespace {

using testing_support::Entries;
using testing_support::ReadFile;
using testing_support::RecordingNotifier;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using varnik::SettingsField;

class RecordingLog final : public varnik::ILogWriter {
 public:
  int WriteLog(std::string_view text) override {
    lines.emplace_back(text);
    return 1;
  }
  std::vector<std::string> lines;
};

int ExitCodeOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child whose files cannot grow past `limit` bytes: every
// write beyond it fails as on a full disk (SIGXFSZ ignored, so the write
// returns its error). Its exit code; 128 + SIGALRM when it hung.
int OnFullDisk(rlim_t limit, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &full) != 0) ::_exit(99);
    ::_exit(body());
  }
  return ExitCodeOf(child);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- The status file on a full disk ----------------------------------------

// A status file larger than the file-size limit: no new copy of it can be
// written, as on a full disk, while small files still can.
const std::string kPreviousStatus =
    "; " + std::string(8000, '=') + "\r\n[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\n";

TEST(StatusOnFullDisk, FailedWritesAreSaidOnceAndLoseNothing) {
  TempDir dir;
  const std::string status = dir.File(rurivo::kStatusFileName);
  WriteFile(status, kPreviousStatus);
  const int code = OnFullDisk(4096, [&] {
    RecordingLog log;
    varnik::SharedAreas areas(status);
    areas.SetLog(&log);
    for (int i = 0; i < 3; ++i) {
      if (areas.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusWritten)) return 1;
    }
    if (log.lines.size() != 1) return 2;
    if (!Holds(log.lines[0], "Reqstatus.ini: \"AppStatus\" = \"0\" not written") ||
        !Holds(log.lines[0], "disk full")) {
      return 3;
    }
    // Room again: the file shrinks below the limit.
    if (::truncate(status.c_str(), 0) != 0) return 4;
    if (!areas.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusWritten)) return 5;
    if (log.lines.size() != 2 || !Holds(log.lines[1], "a write succeeded again, after 3 failed")) return 6;
    return 0;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"Reqstatus.ini", "Reqstatus.ini.lock"}))
      << "no temporary is left";
}

TEST(StatusOnFullDisk, NothingStoredIsLost) {
  TempDir dir;
  const std::string status = dir.File(rurivo::kStatusFileName);
  WriteFile(status, kPreviousStatus);
  EXPECT_EQ(OnFullDisk(4096,
                       [&] {
                         varnik::SharedAreas areas(status);
                         return areas.WriteStatus(rurivo::kCardStatusKey, rurivo::kStatusRefused) ? 1 : 0;
                       }),
            0);
  EXPECT_EQ(ReadFile(status), kPreviousStatus);
}

// Each kind of failure is said when it starts; a change of kind is a new
// one; a success ends it.
TEST(StatusFailures, EachKindIsSaidOnce) {
  TempDir dir;
  const std::string status = dir.File(rurivo::kStatusFileName);
  RecordingLog log;
  varnik::SharedAreas areas(status);
  areas.SetLog(&log);
  ASSERT_EQ(::mkdir(status.c_str(), 0700), 0);  // a folder where the file should be
  EXPECT_FALSE(areas.WriteStatus(rurivo::kAppStatusKey, "1"));
  EXPECT_FALSE(areas.WriteStatus(rurivo::kCardStatusKey, "1"));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(Holds(log.lines[0], "not a regular file")) << log.lines[0];

  std::filesystem::remove(status);
  varnik::SharedAreas elsewhere(dir.File("no-such-folder/Reqstatus.ini"));
  elsewhere.SetLog(&log);
  EXPECT_FALSE(elsewhere.WriteStatus(rurivo::kAppStatusKey, "1"));
  EXPECT_FALSE(elsewhere.WriteStatus(rurivo::kAppStatusKey, "1"));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(Holds(log.lines[1], "the folder is missing")) << log.lines[1];

  EXPECT_TRUE(areas.WriteStatus(rurivo::kAppStatusKey, "1"));
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_TRUE(Holds(log.lines[2], "a write succeeded again, after 2 failed")) << log.lines[2];
  EXPECT_TRUE(areas.WriteStatus(rurivo::kAppStatusKey, "0"));
  EXPECT_EQ(log.lines.size(), 3u) << "writes that succeed say nothing";
}

// ---- Result files ------------------------------------------------------------

class ResultFiles : public ::testing::Test {
 protected:
  ResultFiles() {
    ::mkdir(install_.c_str(), 0755);
    ::chmod(install_.c_str(), 0755);
  }
  std::string Path(const char* name) const { return install_ + "/" + name; }

  TempDir dir_;
  std::string install_ = dir_.File("install");
};

const std::uint8_t kCard[] = {'4', '5', '1', '2', 0x1C, '0', '9'};

// Card data is its owner's alone in an ordinary folder, even where the
// previous result was readable by everyone, and its group's too in a
// folder shared with it.
TEST_F(ResultFiles, AreReadableByTheirOwnerAndTheSharedGroupOnly) {
  WriteFile(Path(rurivo::kCardResultFileName), "previous customer");
  ::chmod(Path(rurivo::kCardResultFileName).c_str(), 0644);
  varnik::InstallFolderFiles files(install_);
  ASSERT_TRUE(files.WriteResult(varnik::ResultFile::kCard, kCard, sizeof kCard));
  ASSERT_TRUE(files.WriteResult(varnik::ResultFile::kSign, kCard, sizeof kCard));
  EXPECT_EQ(ModeOf(Path(rurivo::kCardResultFileName)), 0600u);
  EXPECT_EQ(ModeOf(Path(rurivo::kSignResultFileName)), 0600u);
  EXPECT_EQ(ReadFile(Path(rurivo::kCardResultFileName)), std::string(kCard, kCard + sizeof kCard));

  ASSERT_EQ(::chmod(install_.c_str(), 02775), 0);
  ASSERT_TRUE(files.WriteResult(varnik::ResultFile::kCard, kCard, sizeof kCard));
  EXPECT_EQ(ModeOf(Path(rurivo::kCardResultFileName)), 0660u);
}

TEST_F(ResultFiles, FailedWritesAreSaidOncePerFile) {
  RecordingLog log;
  varnik::InstallFolderFiles files(dir_.File("no-such-folder"));
  files.SetLog(&log);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(files.WriteResult(varnik::ResultFile::kCard, kCard, sizeof kCard));
    EXPECT_FALSE(files.WriteResult(varnik::ResultFile::kSign, kCard, sizeof kCard));
  }
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind("CardData.txt: the result not written: ", 0), 0u) << log.lines[0];
  EXPECT_EQ(log.lines[1].rfind("SignData.txt: the result not written: ", 0), 0u) << log.lines[1];
}

TEST_F(ResultFiles, FullDiskKeepsThePreviousResult) {
  WriteFile(Path(rurivo::kCardResultFileName), "previous customer");
  const std::string body(3000, '7');
  EXPECT_EQ(OnFullDisk(1024,
                       [&] {
                         RecordingLog log;
                         varnik::InstallFolderFiles files(install_);
                         files.SetLog(&log);
                         const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
                         if (files.WriteResult(varnik::ResultFile::kCard, bytes, body.size())) return 1;
                         if (files.WriteResult(varnik::ResultFile::kCard, bytes, body.size())) return 2;
                         if (log.lines.size() != 1 || !Holds(log.lines[0], "is the disk full?")) return 3;
                         return 0;
                       }),
            0);
  EXPECT_EQ(ReadFile(Path(rurivo::kCardResultFileName)), "previous customer");
  EXPECT_EQ(Entries(install_), std::vector<std::string>{"CardData.txt"});
}

// A FIFO in the print file's place is no print file, at once.
TEST_F(ResultFiles, PrintFileThatIsAFifoIsNoPrintFile) {
  ASSERT_EQ(::mkfifo(Path(rurivo::kPrintFileName).c_str(), 0600), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    varnik::InstallFolderFiles files(install_);
    std::array<std::uint8_t, 16> buffer{};
    ::_exit(files.ReadPrintFile(buffer.data(), buffer.size()) == -1 ? 0 : 1);
  }
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// ---- Leftovers -----------------------------------------------------------------

pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ExitCodeOf(child);
  return child;
}

// The install folder is the agent's: every leftover goes. The home folder
// may be the user's own folder: only the settings' leftovers go.
TEST(LeftoverTemporaries, GoFromTheInstallFolderAndTheSettingsFromTheHomeFolder) {
  TempDir dir;
  const std::string install = dir.File("install");
  const std::string home = dir.File("home");
  std::filesystem::create_directories(install);
  std::filesystem::create_directories(home);
  const std::string ended = std::to_string(EndedProcess());
  for (const char* name : {"CardData.txt", "Reqstatus.ini", "lumocfg.ini"}) {
    WriteFile(install + "/" + name + ".tmp." + ended + ".0", "leftover");
  }
  WriteFile(home + "/lumocfg.ini.tmp." + ended + ".1", "leftover");
  WriteFile(home + "/letter.txt.tmp." + ended + ".1", "the user's");
  RecordingLog log;
  EXPECT_EQ(varnik::RemoveLeftoverTemporaries(install, home, &log), 4u);
  EXPECT_TRUE(Entries(install).empty());
  EXPECT_EQ(Entries(home), std::vector<std::string>{"letter.txt.tmp." + ended + ".1"});
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("removed 4 temporary files", 0), 0u) << log.lines[0];
  EXPECT_EQ(varnik::RemoveLeftoverTemporaries(install, home, &log), 0u);
  EXPECT_EQ(log.lines.size(), 1u) << "nothing removed, nothing said";
}

// ---- The settings record -------------------------------------------------------

// Port 3, 115200 baud, VAN 192.168.1.10:5000, NMS 10.0.0.2:9000, CAT-ID
// A123456789, merchant, telephone and Version.
const std::string kSound = std::string("03115200") + "192.168.1.10" + std::string(8, ' ') + "005000" +
                           "10.0.0.2" + std::string(12, ' ') + "009000" + "A123456789" + "SHOP" +
                           std::string(16, ' ') + "0212345678" + std::string(6, ' ') + "V1" +
                           std::string(10, ' ');

std::string With(std::size_t offset, const std::string& bytes) {
  std::string record = kSound;
  record.replace(offset, bytes.size(), bytes);
  return record;
}

varnik::SettingsRecord Record(const std::string& bytes) {
  varnik::SettingsRecord record{};
  std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), varnik::kSettingsRecordBytes));
  return record;
}

struct RecordCase {
  const char* name;
  std::string bytes;
  std::optional<SettingsField> fault;
};

class RecordCheckTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordCheckTest, NamesTheFirstFieldThatIsNotSound) {
  const RecordCase& c = GetParam();
  EXPECT_EQ(varnik::CheckSettingsRecord(Record(c.bytes)), c.fault);
}

std::string Binary() {
  std::string bytes(118, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordCheckTest,
    ::testing::Values(RecordCase{"Sound", kSound, std::nullopt},
                      RecordCase{"NoServersAndNoPortConfigured",
                                 "00000000" + std::string(20, ' ') + "000000" + std::string(20, ' ') +
                                     "000000" + std::string(58, ' '),
                                 std::nullopt},
                      RecordCase{"BlanksAndSignsAsTheReaderTakesThem", With(0, " 4 +9600"), std::nullopt},
                      RecordCase{"KoreanMerchantName", With(70, "\xB0\xA1\xB8\xCD"), std::nullopt},
                      RecordCase{"Empty", "", SettingsField::kPort},
                      RecordCase{"Binary", Binary(), SettingsField::kPort},
                      RecordCase{"CutInTheVanAddress", kSound.substr(0, 15), SettingsField::kVanIp},
                      RecordCase{"CutInTheVersion", kSound.substr(0, 117), SettingsField::kVersion},
                      RecordCase{"LineEndInTheNmsPort", With(56, "\r\n"), SettingsField::kNmsPort},
                      RecordCase{"NulInTheBaudRate", With(4, std::string(1, '\0')), SettingsField::kBaud},
                      RecordCase{"LettersInThePort", With(0, "x3"), SettingsField::kPort},
                      RecordCase{"BlankPort", With(0, "  "), SettingsField::kPort},
                      RecordCase{"DigitsThenJunk", With(28, "50x0 0"), SettingsField::kVanPort},
                      RecordCase{"AddressWithFiveParts", With(34, "10.0.0.2.5"), SettingsField::kNmsIp},
                      RecordCase{"AddressPartAbove255", With(8, "192.168.1.256"), SettingsField::kVanIp},
                      RecordCase{"HostNameForAnAddress", With(8, "van.example.com"), SettingsField::kVanIp},
                      RecordCase{"JunkAfterTheAddress", With(8, "192.168.1.10 x"), SettingsField::kVanIp},
                      RecordCase{"ControlCharacterInTheCatId", With(62, "\x07"), SettingsField::kCatId},
                      RecordCase{"DeleteInTheTelephone", With(95, "\x7F"), SettingsField::kShopPhone}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() {
    std::filesystem::create_directories(install_);
    std::filesystem::create_directories(cwd_);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(cwd_);
  }
  ~SettingsFile() override { std::filesystem::current_path(old_cwd_); }

  TempDir dir_;
  std::string install_ = dir_.File("install");
  std::string cwd_ = dir_.File("cwd");
  std::string file_ = install_ + "/lumocfg.ini";
  ScopedEnv folder_{rurivo::kInstallFolderEnv, install_.c_str()};
  std::filesystem::path old_cwd_;
  std::array<char, varnik::kHomeDirBytes> home_{};
};

// The load says which field is not sound, and still reads the record as
// it always did.
TEST_F(SettingsFile, LoadNamesTheFieldOfARecordThatIsNotSound) {
  std::optional<SettingsField> fault = SettingsField::kVersion;
  varnik::Settings settings;
  WriteFile(file_, kSound);
  ASSERT_EQ(varnik::SettingsStore::LoadSettings(home_, varnik::RecordReader::kView, settings, &fault), 1);
  EXPECT_FALSE(fault.has_value());
  WriteFile(file_, kSound.substr(0, 40));
  ASSERT_EQ(varnik::SettingsStore::LoadSettings(home_, varnik::RecordReader::kView, settings, &fault), 1);
  EXPECT_EQ(fault, SettingsField::kNmsIp);
  EXPECT_EQ(settings.m_PortNumber, 3);
  EXPECT_EQ(settings.m_NmsPort, 0);
}

// A FIFO named lumocfg.ini is no settings file: the load goes on to the
// current folder at once.
TEST_F(SettingsFile, FifoInTheInstallFolderIsNoSettingsFile) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  WriteFile(cwd_ + "/lumocfg.ini", kSound);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    varnik::Settings settings;
    std::array<char, varnik::kHomeDirBytes> home{};
    const int loaded = varnik::SettingsStore::LoadSettings(home, varnik::RecordReader::kView, settings);
    ::_exit(loaded == 1 && std::string(home.data()) == "." && settings.m_PortNumber == 3 ? 0 : 1);
  }
  EXPECT_EQ(ExitCodeOf(child), 0);
}

struct OverlongCase {
  const char* name;
  std::function<void(varnik::Settings&)> change;
  SettingsField field;
  const char* width;
};

class OverlongSettingTest : public ::testing::TestWithParam<OverlongCase> {};

// A value that does not fit its field is refused with a message that names
// it, and the file stays as it was.
TEST_P(OverlongSettingTest, IsRefusedAndTheFileKept) {
  const OverlongCase& c = GetParam();
  TempDir dir;
  std::array<char, varnik::kHomeDirBytes> home{};
  std::snprintf(home.data(), home.size(), "%s", dir.path().c_str());
  const std::string file = dir.File("lumocfg.ini");
  WriteFile(file, kSound);
  varnik::Settings settings;
  varnik::ParseSettingsRecord(Record(kSound), varnik::RecordReader::kDialog, settings);
  c.change(settings);
  EXPECT_EQ(varnik::OverlongSetting(settings), c.field);
  RecordingNotifier notifier;
  EXPECT_EQ(varnik::SettingsStore::SaveSettings(home, settings, &notifier), 0);
  EXPECT_EQ(ReadFile(file), kSound);
  ASSERT_EQ(notifier.count(), 1u);
  const std::string text = notifier.boxes()[0].text;
  EXPECT_TRUE(Holds(text, std::string("[") + varnik::FieldName(c.field) + "]")) << text;
  EXPECT_TRUE(Holds(text, c.width)) << text;
  EXPECT_EQ(notifier.boxes()[0].caption, rurivo::kAgentWindowTitle);
  // Without a notifier it is refused all the same.
  EXPECT_EQ(varnik::SettingsStore::SaveSettings(home, settings), 0);
  EXPECT_EQ(ReadFile(file), kSound);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OverlongSettingTest,
    ::testing::Values(OverlongCase{"PortOfThreeDigits", [](varnik::Settings& s) { s.m_PortNumber = 123; },
                                   SettingsField::kPort, "2"},
                      OverlongCase{"NegativePortOfTwoDigits",
                                   [](varnik::Settings& s) { s.m_PortNumber = -10; }, SettingsField::kPort,
                                   "2"},
                      OverlongCase{"BaudOfSevenDigits", [](varnik::Settings& s) { s.m_BaudRate = 1000000; },
                                   SettingsField::kBaud, "6"},
                      OverlongCase{"VanPortOfSevenDigits", [](varnik::Settings& s) { s.m_VanPort = 1234567; },
                                   SettingsField::kVanPort, "6"},
                      OverlongCase{"NmsPortBelowMinusOneHundredThousand",
                                   [](varnik::Settings& s) { s.m_NmsPort = -123456; },
                                   SettingsField::kNmsPort, "6"},
                      OverlongCase{"AddressWithoutItsEnd", [](varnik::Settings& s) { s.m_NmsIp.fill('1'); },
                                   SettingsField::kNmsIp, "20"},
                      OverlongCase{"CatIdWithoutItsEnd", [](varnik::Settings& s) { s.m_CatId.fill('C'); },
                                   SettingsField::kCatId, "10"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Values that fill their fields exactly are saved.
TEST(OverlongSetting, FullFieldsFit) {
  TempDir dir;
  std::array<char, varnik::kHomeDirBytes> home{};
  std::snprintf(home.data(), home.size(), "%s", dir.path().c_str());
  varnik::Settings settings;
  settings.m_PortNumber = 99;
  settings.m_BaudRate = 999999;
  settings.m_VanPort = -99999;
  std::memset(settings.m_ShopName.data(), 'N', 20);
  std::memset(settings.m_Version.data(), 'V', 12);
  EXPECT_FALSE(varnik::OverlongSetting(settings).has_value());
  RecordingNotifier notifier;
  EXPECT_EQ(varnik::SettingsStore::SaveSettings(home, settings, &notifier), 1);
  EXPECT_EQ(notifier.count(), 0u);
  const std::string record = ReadFile(dir.File("lumocfg.ini"));
  EXPECT_EQ(record.substr(0, 8), "99999999");
  EXPECT_EQ(record.substr(28, 6), "-99999");
}

// The messages name the field in the words of the settings dialog.
TEST(SettingsMessages, NameTheField) {
  const std::string unusable = varnik::UnusableRecordMessage(SettingsField::kPort);
  EXPECT_TRUE(Holds(unusable, "lumocfg.ini")) << unusable;
  EXPECT_TRUE(Holds(unusable, std::string("[") + varnik::text::kLabelPort + "]")) << unusable;
  EXPECT_FALSE(Holds(unusable, "%s"));
  const std::string too_long = varnik::OverlongSettingMessage(SettingsField::kVanPort);
  EXPECT_TRUE(Holds(too_long, varnik::text::kFieldVanPort)) << too_long;
  EXPECT_FALSE(Holds(too_long, "%d"));
}

}  // namespace

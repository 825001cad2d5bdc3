// How the agent's stores write into the install folder: the status keys and
// the result files never wait for the disk, the settings always do; and an
// install folder that takes no new file but whose files were made writable,
// or whose files are links, still gets every write.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "disk_flushes.h"
#include "platform/profile_file.h"
#include "rurivo/shared.h"
#include "stores/install_folder_files.h"
#include "stores/settings_store.h"
#include "stores/shared_areas.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::uint8_t kBody[] = {'0', '0', 'O', 'K', 0x1C, '1'};

std::string Status(const std::string& file, const char* key) {
  char value[16] = {};
  platform::GetProfileString(file, rurivo::kStatusSection, key, "(none)", value, sizeof value);
  return value;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Makes this process a user whom folder permissions stop: it stays as it
// is, or becomes nobody (65534) when it runs as root, whom they do not stop.
bool BecomeOrdinaryUser() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

// `body` in a child process as such a user: its exit code.
int AsOrdinaryUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(BecomeOrdinaryUser() ? body() : 100);
  return ExitCodeOf(child);
}

// The install folder inside a test folder that anyone may enter, with the
// settings file, the status file and a card result in it.
class InstallFolder : public ::testing::Test {
 protected:
  InstallFolder() {
    ::chmod(dir_.path().c_str(), 0755);
    std::filesystem::create_directory(install_);
    WriteFile(Path(rurivo::kSettingsFileName), "03115200" + std::string(110, ' '));
    WriteFile(Path(rurivo::kStatusFileName), "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=2\r\n");
    WriteFile(Path(rurivo::kCardResultFileName), "previous card result");
    std::snprintf(home_.data(), home_.size(), "%s", install_.c_str());
  }
  ~InstallFolder() override { ::chmod(install_.c_str(), 0755); }

  std::string Path(const char* name) const { return install_ + "/" + name; }
  // Every file as the installation left it (writable by anyone), the
  // folder taking no new file.
  void LockFolder() const {
    for (const char* name :
         {rurivo::kSettingsFileName, rurivo::kStatusFileName, rurivo::kCardResultFileName}) {
      ::chmod(Path(name).c_str(), 0666);
    }
    ::chmod(install_.c_str(), 0555);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(install_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  std::string install_ = dir_.path() + "/install";
  ScopedEnv folder_{rurivo::kInstallFolderEnv, install_.c_str()};
  std::array<char, varnik::kHomeDirBytes> home_{};
};

// What an ordinary user's agent does at the end of a card request, and when
// the settings are saved, in a folder that takes no new file.
TEST_F(InstallFolder, LockedFolderStillGetsTheStatusKeysResultsAndSettings) {
  LockFolder();
  const std::vector<std::string> before = Entries();
  const int code = AsOrdinaryUser([&] {
    varnik::InstallFolderFiles files(install_);
    if (!files.WriteResult(varnik::ResultFile::kCard, kBody, sizeof kBody)) return 1;
    varnik::SharedAreas areas(Path(rurivo::kStatusFileName));
    areas.WriteStatus(rurivo::kCardStatusKey, rurivo::kStatusAnswered);
    areas.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusAnswered);
    varnik::Settings settings;
    settings.m_PortNumber = 7;
    return varnik::SettingsStore::SaveSettings(home_, settings) == 1 ? 0 : 2;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadFile(Path(rurivo::kCardResultFileName)),
            std::string(reinterpret_cast<const char*>(kBody), sizeof kBody));
  EXPECT_EQ(Status(Path(rurivo::kStatusFileName), "CardStatus"), "1");
  EXPECT_EQ(Status(Path(rurivo::kStatusFileName), "AppStatus"), "1");
  EXPECT_EQ(ReadFile(Path(rurivo::kSettingsFileName)).substr(0, 2), "07");
  EXPECT_EQ(Entries(), before) << "nothing new in the folder";
}

// A result file the folder cannot take and that is not there: the reply
// reader is told, so it can say so.
TEST_F(InstallFolder, LockedFolderWithoutTheResultFileReportsIt) {
  LockFolder();
  const int code = AsOrdinaryUser([&] {
    varnik::InstallFolderFiles files(install_);
    return files.WriteResult(varnik::ResultFile::kSign, kBody, sizeof kBody) ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(std::filesystem::exists(Path(rurivo::kSignResultFileName)));
}

// Result and status files that are links to files elsewhere: the files they
// lead to are written, the links stay.
TEST_F(InstallFolder, LinkedFilesAreWrittenThroughTheirLinks) {
  std::filesystem::create_directory(dir_.path() + "/data");
  for (const char* name : {rurivo::kCardResultFileName, rurivo::kStatusFileName}) {
    std::filesystem::rename(Path(name), dir_.path() + "/data/" + name);
    std::filesystem::create_symlink("../data/" + std::string(name), Path(name));
  }
  varnik::InstallFolderFiles files(install_);
  ASSERT_TRUE(files.WriteResult(varnik::ResultFile::kCard, kBody, sizeof kBody));
  varnik::SharedAreas areas(Path(rurivo::kStatusFileName));
  areas.WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusAnswered);
  for (const char* name : {rurivo::kCardResultFileName, rurivo::kStatusFileName}) {
    EXPECT_TRUE(std::filesystem::is_symlink(Path(name))) << name;
  }
  EXPECT_EQ(ReadFile(dir_.path() + "/data/" + rurivo::kCardResultFileName),
            std::string(reinterpret_cast<const char*>(kBody), sizeof kBody));
  EXPECT_EQ(Status(dir_.path() + "/data/" + rurivo::kStatusFileName, "AppStatus"), "1");
}

// What the terminal and the POS side wait for never waits for the disk;
// the settings the user saved are on disk when the save returns.
TEST_F(InstallFolder, OnlyTheSettingsWaitForTheDisk) {
  varnik::SharedAreas areas(Path(rurivo::kStatusFileName));
  const std::optional<int> status =
      testing_support::DiskFlushesOf([&] { areas.WriteStatus(rurivo::kAppStatusKey, "0"); });
  if (!status) GTEST_SKIP() << "no process may trace its child here";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(Status(Path(rurivo::kStatusFileName), "AppStatus"), "0");

  varnik::InstallFolderFiles files(install_);
  EXPECT_EQ(testing_support::DiskFlushesOf([&] {
              if (!files.WriteResult(varnik::ResultFile::kCard, kBody, sizeof kBody)) ::_exit(1);
            }),
            0);

  varnik::Settings settings;
  settings.m_PortNumber = 5;
  // The file, then its folder.
  EXPECT_EQ(testing_support::DiskFlushesOf([&] {
              if (varnik::SettingsStore::SaveSettings(home_, settings) != 1) ::_exit(1);
            }),
            2);
  EXPECT_EQ(ReadFile(Path(rurivo::kSettingsFileName)).substr(0, 2), "05");
}

// Saving the settings the file holds already (as the port initialisation
// does at every start-up) writes nothing and waits for nothing; a change is
// written and synced.
TEST_F(InstallFolder, UnchangedSettingsAreNotWrittenAgain) {
  varnik::Settings settings;
  settings.m_PortNumber = 4;
  ASSERT_EQ(varnik::SettingsStore::SaveSettings(home_, settings), 1);
  struct stat before {};
  ASSERT_EQ(::stat(Path(rurivo::kSettingsFileName).c_str(), &before), 0);
  const std::optional<int> unchanged = testing_support::DiskFlushesOf([&] {
    if (varnik::SettingsStore::SaveSettings(home_, settings) != 1) ::_exit(1);
  });
  if (!unchanged) GTEST_SKIP() << "no process may trace its child here";
  EXPECT_EQ(*unchanged, 0);
  struct stat after {};
  ASSERT_EQ(::stat(Path(rurivo::kSettingsFileName).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not written again";
  settings.m_BaudRate = 9600;
  EXPECT_EQ(testing_support::DiskFlushesOf([&] {
              if (varnik::SettingsStore::SaveSettings(home_, settings) != 1) ::_exit(1);
            }),
            2);
  EXPECT_EQ(ReadFile(Path(rurivo::kSettingsFileName)).substr(0, 8), "04009600");
}

}  // namespace

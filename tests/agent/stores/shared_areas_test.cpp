// The agent's side of the hand-off: creating the areas at start-up, the
// store rules of the answer area, the status keys, and a second agent.
#include "stores/shared_areas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/flag_wait.h"
#include "platform/profile_file.h"
#include "platform/shared_area.h"
#include "rurivo/shared.h"
#include "test_support.h"
#include "texts/varnik_texts.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

std::string Status(const std::string& file, const char* key) {
  char value[16] = {};
  platform::GetProfileString(file, rurivo::kStatusSection, key, "(none)", value, sizeof value);
  return value;
}

class SharedAreasTest : public ::testing::Test {
 protected:
  std::string StatusFile() const { return dir_.File("Reqstatus.ini"); }

  // What a POS program sees: the areas opened read-only by name.
  std::string AnswerBytes(std::size_t from, std::size_t count) {
    platform::SharedAreaView view;
    EXPECT_EQ(view.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), platform::ViewStatus::kOk);
    return std::string(reinterpret_cast<const char*>(view.data()) + from, count);
  }
  std::string Flag() {
    platform::SharedAreaView view;
    EXPECT_EQ(view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::ViewStatus::kOk);
    return std::string(reinterpret_cast<const char*>(view.data()), 2);
  }

  TempDir dir_;
  ScopedEnv ns_{"RURIVO_D1_NAMESPACE", ("areas" + std::to_string(::getpid()) + "-").c_str()};
};

TEST_F(SharedAreasTest, StartUpStateIsZeroEverywhere) {
  platform::WriteProfileString(StatusFile(), "LUMOCHK", "AppStatus", "1");
  varnik::SharedAreas areas(StatusFile());
  ASSERT_TRUE(areas.CreateSharedAreas().ok);
  EXPECT_EQ(Flag(), std::string("0\0", 2));
  EXPECT_EQ(AnswerBytes(0, rurivo::kAnswerAreaSize), std::string(rurivo::kAnswerAreaSize, '\0'));
  EXPECT_EQ(Status(StatusFile(), "AppStatus"), "0");
}

TEST_F(SharedAreasTest, CardAnswerClearsOnlyItsFirstFortyBytes) {
  varnik::SharedAreas areas(StatusFile());
  ASSERT_TRUE(areas.CreateSharedAreas().ok);
  const std::string earlier(100, 'e');
  areas.StoreAnswer(reinterpret_cast<const std::uint8_t*>(earlier.data()), earlier.size(), false);
  const std::string card = "0123456789";
  areas.StoreAnswer(reinterpret_cast<const std::uint8_t*>(card.data()), card.size(), true);
  EXPECT_EQ(AnswerBytes(0, 10), card);
  EXPECT_EQ(AnswerBytes(10, 30), std::string(30, '\0'));
  EXPECT_EQ(AnswerBytes(40, 60), std::string(60, 'e'));
  EXPECT_EQ(AnswerBytes(100, 1), std::string(1, '\0'));

  areas.StoreAnswer(reinterpret_cast<const std::uint8_t*>(card.data()), 3, false);
  EXPECT_EQ(AnswerBytes(0, 100), std::string("012") + std::string(97, '\0'));
}

TEST_F(SharedAreasTest, LargestAnswerKeepsItsNulInsideTheArea) {
  varnik::SharedAreas areas(StatusFile());
  ASSERT_TRUE(areas.CreateSharedAreas().ok);
  const std::string body(2997, 'b');
  areas.StoreAnswer(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), false);
  EXPECT_EQ(AnswerBytes(2996, 4), std::string("b\0\0\0", 4));
}

TEST_F(SharedAreasTest, FlagHoldsOneDigitAndANul) {
  varnik::SharedAreas areas(StatusFile());
  ASSERT_TRUE(areas.CreateSharedAreas().ok);
  areas.SetFlag('2');
  EXPECT_EQ(Flag(), std::string("2\0", 2));
  areas.SetFlag('1');
  EXPECT_EQ(Flag(), std::string("1\0", 2));
}

// The note behind the flag: a reader of the digit still reads one digit.
TEST_F(SharedAreasTest, TheNoteLiesBehindTheFlagsDigitAndNul) {
  varnik::SharedAreas areas(StatusFile());
  ASSERT_TRUE(areas.CreateSharedAreas().ok);
  areas.SetFlag('1');
  areas.SetNote(std::string(400, 'n'));
  platform::SharedAreaView view;
  ASSERT_EQ(view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::ViewStatus::kOk);
  const char* bytes = reinterpret_cast<const char*>(view.data());
  EXPECT_EQ(std::string(bytes, 2), std::string("1\0", 2));
  EXPECT_EQ(std::string(bytes + rurivo::kFlagAreaNoteOffset),
            std::string(rurivo::kFlagAreaNoteBytes - 1, 'n'))
      << "cut to its room, with its NUL";
  areas.SetNote("");
  EXPECT_EQ(bytes[rurivo::kFlagAreaNoteOffset], '\0');
}

// Taking the status file away: whatever could be read as its keys goes (a
// link itself, never its target); what is no file is left alone, and no
// reader takes a key from it either.
TEST_F(SharedAreasTest, ForgettingTheStatusFileLeavesNoKeyToRead) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path, const std::string& beside);
    bool left;  // something stays at the path
  };
  const Case cases[] = {
      {"File",
       [](const std::string& path, const std::string&) {
         platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "1");
       },
       false},
      {"Nothing", [](const std::string&, const std::string&) {}, false},
      {"Link",
       [](const std::string& path, const std::string& beside) {
         platform::WriteProfileString(beside, "LUMOCHK", "AppStatus", "1");
         std::filesystem::create_symlink(beside, path);
       },
       false},
      {"Folder", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); },
       true},
      {"Fifo",
       [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string path = dir.File("Reqstatus.ini");
    const std::string beside = dir.File("target.ini");
    c.make(path, beside);
    varnik::SharedAreas areas(path);
    EXPECT_TRUE(areas.ForgetStatusFile());
    std::error_code ignored;
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path, ignored)), c.left);
    if (std::string(c.name) == "Link") {
      EXPECT_EQ(Status(beside, "AppStatus"), "1") << "the target stays";
    }
    if (!c.left) {
      EXPECT_EQ(Status(path, "AppStatus"), "(none)");
    }
  }
}

// Whether the thread `tid` of this process sleeps (state S in its stat).
bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A POS program sleeping on the flag area's first word is woken by the
// agent's store, not by its own time limit.
TEST_F(SharedAreasTest, TheFlagsStoreWakesAReaderSleepingOnIt) {
  varnik::SharedAreas areas(StatusFile());
  ASSERT_TRUE(areas.CreateSharedAreas().ok);
  areas.SetFlag('0');
  platform::SharedAreaView view;
  ASSERT_EQ(view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::ViewStatus::kOk);
  std::atomic<pid_t> reader_tid{0};
  std::atomic<bool> saw_answer{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    reader_tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      const std::uint32_t word = platform::LoadSharedWord(view.data());
      if (view.data()[0] == '1') {
        saw_answer.store(true);
        return;
      }
      platform::WaitSharedWord(view.data(), word, 30000);
    }
  });
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return reader_tid.load() != 0 && ThreadSleeps(reader_tid.load()); }, std::chrono::seconds(10)));
  areas.SetFlag('1');
  reader.join();
  EXPECT_TRUE(saw_answer.load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "not woken by the store";
}

TEST_F(SharedAreasTest, SecondAgentIsRefusedWithTheBIsFileOpenMessage) {
  varnik::SharedAreas first(StatusFile());
  ASSERT_TRUE(first.CreateSharedAreas().ok);
  first.SetFlag('1');
  // The second agent is another process, as it would be.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    varnik::SharedAreas second(StatusFile());
    const varnik::SharedAreas::Outcome outcome = second.CreateSharedAreas();
    const bool right =
        !outcome.ok && outcome.message == varnik::text::kAnswerAreaExists && outcome.error == EEXIST;
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Flag(), std::string("1\0", 2)) << "the first agent is undisturbed";
  EXPECT_NE(std::string(varnik::text::kAnswerAreaExists).find("bIsFileOpen"), std::string::npos);
}

// An agent of another user holds the areas: the refusal says whose they
// are, rather than leaving the merchant with a bare error code.
TEST_F(SharedAreasTest, AnotherUsersAreasAreNamedInTheRefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  varnik::SharedAreas first(StatusFile());
  ASSERT_TRUE(first.CreateSharedAreas().ok);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(1234) != 0) ::_exit(9);
    varnik::SharedAreas second(StatusFile());
    const varnik::SharedAreas::Outcome outcome = second.CreateSharedAreas();
    const std::string expected = std::string(varnik::text::kAnswerAreaExists) + "\n(" +
                                 platform::SharedAreaObjectName(rurivo::kAnswerAreaName) + ": user 0)";
    ::_exit(!outcome.ok && outcome.message == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

TEST_F(SharedAreasTest, StatusKeysKeepTheirValuesAcrossRuns) {
  {
    varnik::SharedAreas areas(StatusFile());
    ASSERT_TRUE(areas.CreateSharedAreas().ok);
    areas.WriteStatus("CardStatus", "1");
    areas.WriteStatus("SignStatus", "2");
    areas.WriteStatus("AppStatus", "1");
  }
  varnik::SharedAreas next(StatusFile());
  ASSERT_TRUE(next.CreateSharedAreas().ok);
  EXPECT_EQ(Status(StatusFile(), "CardStatus"), "1");
  EXPECT_EQ(Status(StatusFile(), "SignStatus"), "2");
  EXPECT_EQ(Status(StatusFile(), "AppStatus"), "0");
}

TEST_F(SharedAreasTest, ReleaseRemovesBothAreas) {
  varnik::SharedAreas areas(StatusFile());
  ASSERT_TRUE(areas.CreateSharedAreas().ok);
  areas.Release();
  EXPECT_FALSE(areas.answer_open());
  EXPECT_FALSE(areas.flag_open());
  platform::SharedAreaView view;
  EXPECT_EQ(view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::ViewStatus::kMissing);
  EXPECT_EQ(view.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), platform::ViewStatus::kMissing);
  // Writes to released areas are dropped, not crashes.
  areas.SetFlag('1');
  areas.StoreAnswer(reinterpret_cast<const std::uint8_t*>("x"), 1, true);
}

}  // namespace

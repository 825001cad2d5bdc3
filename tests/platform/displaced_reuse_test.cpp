// The agent's replacements with displaced files kept for reuse: every
// version is whole, a reader keeps what it opened, nobody else's file is
// written into, and nothing is left behind once reuse ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/profile_file.h"
#include "test_support.h"

namespace {

using platform::Durability;
using platform::FileAccess;
using platform::FileResult;
using testing_support::Entries;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct stat StatusOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// What an open descriptor reads from the start, up to 256 bytes.
std::string ReadAll(int fd) {
  char buffer[256];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  return n < 0 ? std::string("<read failed>") : std::string(buffer, static_cast<std::size_t>(n));
}

class DisplacedReuse : public ::testing::Test {
 protected:
  void SetUp() override { platform::ReuseDisplacedFiles(true); }
  void TearDown() override { platform::ReuseDisplacedFiles(false); }

  FileResult Replace(const std::string& text, FileAccess access = FileAccess::kAsReplaced) {
    return platform::ReplaceFile(m_Path, text.data(), text.size(), Durability::kVisible, access);
  }

  TempDir m_Dir;
  std::string m_Path = m_Dir.File("CardData.txt");
};

// Where each version goes: written over the file where it is, into the
// file the last swap displaced (swapped in), or into a new file.
enum class Lands { kInPlace, kSwappedIn, kNewFile };

struct Version {
  std::string text;
  Lands lands;
};

TEST_F(DisplacedReuse, EveryVersionIsWholeWhereverItIsWritten) {
  // A version no shorter than the file goes where the file is (nothing to
  // cut, so nothing mixed can be left); a shorter one is swapped in.
  const std::vector<Version> versions = {
      {"a first version of the answer", Lands::kNewFile},  // "before" is not this writer's
      {"short", Lands::kNewFile},                          // nothing kept yet
      {"", Lands::kSwappedIn},
      {"mid length", Lands::kInPlace},
      {std::string(200, 'x'), Lands::kInPlace},
      {"end", Lands::kSwappedIn},
      {"abc", Lands::kInPlace},
      {std::string(5000, 'y'), Lands::kSwappedIn},  // more than a page: never in place
  };
  WriteFile(m_Path, "before");
  ino_t current = StatusOf(m_Path).st_ino;
  ino_t displaced = 0;
  for (const Version& version : versions) {
    SCOPED_TRACE(version.text.substr(0, 30));
    ASSERT_EQ(Replace(version.text), FileResult::kOk);
    EXPECT_EQ(ReadFile(m_Path), version.text);
    const ino_t now = StatusOf(m_Path).st_ino;
    switch (version.lands) {
      case Lands::kInPlace: EXPECT_EQ(now, current); break;
      case Lands::kSwappedIn: EXPECT_EQ(now, displaced); break;
      // (A removed file's number may come back for a new one.)
      case Lands::kNewFile: EXPECT_NE(now, current); break;
    }
    if (now != current) {
      displaced = current;
      current = now;
    }
  }
  platform::ReuseDisplacedFiles(false);
  EXPECT_EQ(Entries(m_Dir.path()), std::vector<std::string>{"CardData.txt"});
  EXPECT_EQ(ReadFile(m_Path), std::string(5000, 'y'));
}

TEST_F(DisplacedReuse, AReaderKeepsWhatItOpened) {
  WriteFile(m_Path, "before");
  ASSERT_EQ(Replace("first version"), FileResult::kOk);
  const int reader = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const ino_t held = StatusOf(m_Path).st_ino;
  // The reader holds the file at the name (a longer version may not go
  // where it is), then the displaced one (which may not be written again).
  for (const char* text : {"first version, longer", "second", "the third, longer than the first", "fourth"}) {
    ASSERT_EQ(Replace(text), FileResult::kOk);
    EXPECT_EQ(ReadFile(m_Path), text);
    EXPECT_EQ(ReadAll(reader), "first version");
    EXPECT_NE(StatusOf(m_Path).st_ino, held);
  }
  ::close(reader);
  // Nobody holds it now: a version as long goes where the file is.
  const ino_t now = StatusOf(m_Path).st_ino;
  ASSERT_EQ(Replace("fifth!"), FileResult::kOk);
  EXPECT_EQ(StatusOf(m_Path).st_ino, now);
  EXPECT_EQ(ReadFile(m_Path), "fifth!");
}

TEST_F(DisplacedReuse, AFileAnotherWriterPutThereIsNeverWrittenInto) {
  ASSERT_EQ(Replace("ours"), FileResult::kOk);
  ASSERT_EQ(Replace("ours again"), FileResult::kOk);
  // Another writer replaces the file its own way.
  const std::string theirs = m_Dir.File("theirs.new");
  WriteFile(theirs, "another writer's");
  ASSERT_EQ(::rename(theirs.c_str(), m_Path.c_str()), 0);
  // Held open, so its inode is never handed to a new file meanwhile.
  const int their_file = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(their_file, 0);
  for (const char* text : {"after theirs", "and again", "and once more"}) {
    ASSERT_EQ(Replace(text), FileResult::kOk);
    EXPECT_EQ(ReadFile(m_Path), text);
    // Removed at once, not kept to be written into.
    EXPECT_EQ(ReadAll(their_file), "another writer's");
    struct stat st {};
    ASSERT_EQ(::fstat(their_file, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
  }
  ::close(their_file);
}

TEST_F(DisplacedReuse, AReusedFileGetsTheBitsOfTheFileItReplaces) {
  ASSERT_EQ(Replace("one", FileAccess::kPrivate), FileResult::kOk);
  ASSERT_EQ(Replace("two", FileAccess::kPrivate), FileResult::kOk);
  ASSERT_EQ(Replace("three", FileAccess::kPrivate), FileResult::kOk);
  EXPECT_EQ(StatusOf(m_Path).st_mode & 07777, 0600u);
  // Someone narrows the file; the next version, written into a kept file,
  // has the bits of the one it replaces.
  ASSERT_EQ(::chmod(m_Path.c_str(), 0400), 0);
  ASSERT_EQ(Replace("four"), FileResult::kOk);
  EXPECT_EQ(StatusOf(m_Path).st_mode & 07777, 0400u);
  EXPECT_EQ(ReadFile(m_Path), "four");
}

TEST_F(DisplacedReuse, ProfileWritesKeepEveryKeyAndSetPairsAtOnce) {
  const std::string profile = m_Dir.File("Reqstatus.ini");
  ASSERT_EQ(platform::WriteProfileValue(profile, "LUMOCHK", "AppStatus", "0", Durability::kVisible),
            platform::ProfileWriteResult::kWritten);
  for (const char* value : {"1", "2", "1"}) {
    const platform::ProfileKeyValue pair[] = {{"CardStatus", value}, {"AppStatus", value}};
    ASSERT_EQ(platform::WriteProfileValues(profile, "LUMOCHK", pair, 2, Durability::kVisible),
              platform::ProfileWriteResult::kWritten);
    ASSERT_EQ(platform::WriteProfileValue(profile, "LUMOCHK", "SignStatus", value, Durability::kVisible),
              platform::ProfileWriteResult::kWritten);
    EXPECT_EQ(ReadFile(profile), std::string("[LUMOCHK]\r\nAppStatus=") + value + "\r\nCardStatus=" + value +
                                     "\r\nSignStatus=" + value + "\r\n");
  }
  // Another writer (a child process, which reuses nothing) replaces the
  // file, then one rewrites it in place: the agent's next write reads what
  // they left, so no key of theirs is lost.
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok =
        platform::WriteProfileValue(profile, "LUMOCHK", "SignStatus", "0", Durability::kVisible) ==
        platform::ProfileWriteResult::kWritten;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(platform::WriteProfileValue(profile, "LUMOCHK", "CardStatus", "2", Durability::kVisible),
            platform::ProfileWriteResult::kWritten);
  EXPECT_EQ(ReadFile(profile), "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=2\r\nSignStatus=0\r\n");
  {
    const int in_place = ::open(profile.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(in_place, 0);
    const std::string theirs = "[LUMOCHK]\r\nAppStatus=9\r\nCardStatus=2\r\nSignStatus=0\r\n";
    ASSERT_EQ(::pwrite(in_place, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
    ::close(in_place);
  }
  ASSERT_EQ(platform::WriteProfileValue(profile, "LUMOCHK", "CardStatus", "1", Durability::kVisible),
            platform::ProfileWriteResult::kWritten);
  EXPECT_EQ(ReadFile(profile), "[LUMOCHK]\r\nAppStatus=9\r\nCardStatus=1\r\nSignStatus=0\r\n");
  ASSERT_EQ(platform::WriteProfileValue(profile, "LUMOCHK", "AppStatus", "1", Durability::kVisible),
            platform::ProfileWriteResult::kWritten);
  // One refused key: nothing of the pair is written.
  const platform::ProfileKeyValue refused[] = {{"CardStatus", "2"}, {"App=Status", "2"}};
  EXPECT_EQ(platform::WriteProfileValues(profile, "LUMOCHK", refused, 2, Durability::kVisible),
            platform::ProfileWriteResult::kRefused);
  EXPECT_EQ(ReadFile(profile), "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\nSignStatus=0\r\n");
}

}  // namespace

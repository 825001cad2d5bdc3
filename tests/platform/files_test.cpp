/*
 * Runs the whole-file replace, bounded read and append helpers against a real temporary folder and
 * compares what is on disk as well as the returned codes. Failures are produced for real, by a
 * missing folder, folder modes and a file-size limit; where an old file existed, it must keep its
 * content. Each test builds its own TempDir, so the tests share no files and can run in any order.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

using platform::FileResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ReplaceFile, WritesExactlyTheBytesAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("CardData.txt");
  // The length 6 keeps the embedded NUL. The literal is split because \034 unsplit would be one
  // byte, octal 34 = 0x1C.
  const std::string body("12\0" "34\x1C", 6);
  ASSERT_EQ(platform::ReplaceFile(path, body.data(), body.size()), FileResult::kOk);
  EXPECT_EQ(ReadFile(path), body);
  ASSERT_EQ(platform::ReplaceFile(path, "x", 1), FileResult::kOk);
  EXPECT_EQ(ReadFile(path), "x");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(ReplaceFile, MissingFolderIsCannotOpen) {
  TempDir dir;
  EXPECT_EQ(platform::ReplaceFile(dir.File("no/such/file"), "x", 1), FileResult::kCannotOpen);
}

TEST(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  WriteFile(path, "old");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(platform::ReplaceFile(path, "new", 3), FileResult::kOk);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 0640 differs from the usual modes of a new file (0644, 0600), so a replacement made without
  // copying the old mode shows.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplaceFile, ReadOnlyFolderLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("SignData.txt");
  WriteFile(path, "previous");
  ::chmod(dir.path().c_str(), 0500);
  // Root passes the permission check despite mode 0500, so the failure can't be provoked.
  if (::access(dir.path().c_str(), W_OK) == 0) {
    ::chmod(dir.path().c_str(), 0700);
    GTEST_SKIP() << "running as root: permissions do not stop writes";
  }
  EXPECT_EQ(platform::ReplaceFile(path, "new", 3), FileResult::kCannotOpen);
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(ReadFile(path), "previous");
}

// A write that fails after the temporary was created (here: the file-size
// limit standing in for a full disk) is reported, and the old file stays.
TEST(ReplaceFile, FailedWriteIsReportedAndLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("SignData.txt");
  WriteFile(path, "previous");
  // The limit and the ignored signal stay in a child, so they can't affect later tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Only 16 of these 4096 bytes fit under the limit. With SIGXFSZ ignored, the write then fails
    // with EFBIG instead of killing the child.
    const std::string big(4096, 'n');
    ::_exit(platform::ReplaceFile(path, big.data(), big.size()) == FileResult::kWriteFailed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), "previous");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "the temporary was left behind";
}

TEST(ReadFilePrefix, NeverReadsPastTheBuffer) {
  TempDir dir;
  const std::string path = dir.File("lumocfg.ini");
  WriteFile(path, std::string(1 << 20, 'z'));
  // 118 bytes for the read plus two guard bytes that must survive it.
  std::array<char, 120> buffer{};
  buffer[118] = 'A';
  buffer[119] = 'B';
  EXPECT_EQ(platform::ReadFilePrefix(path, buffer.data(), 118), 118);
  EXPECT_EQ(buffer[117], 'z');
  EXPECT_EQ(buffer[118], 'A');
  EXPECT_EQ(buffer[119], 'B');
  EXPECT_EQ(platform::ReadFilePrefix(dir.File("missing"), buffer.data(), 118), -1);
  EXPECT_EQ(platform::ReadFilePrefix(dir.path(), buffer.data(), 118), -1);  // a folder
  WriteFile(path, "");
  // An empty file gives 0, which callers can tell from the -1 of a missing file or a folder.
  EXPECT_EQ(platform::ReadFilePrefix(path, buffer.data(), 118), 0);
}

TEST(AppendToFile, AppendsButNeverCreatesTheFolder) {
  TempDir dir;
  const std::string path = dir.File("log/VUR20240305.log");
  EXPECT_FALSE(platform::AppendToFile(path, "a", 1));
  EXPECT_FALSE(std::filesystem::exists(dir.File("log")));
  std::filesystem::create_directory(dir.File("log"));
  // With the folder in place, the first append creates the file itself.
  EXPECT_TRUE(platform::AppendToFile(path, "a\r\n", 3));
  EXPECT_TRUE(platform::AppendToFile(path, "b\r\n", 3));
  EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");
}

TEST(Files, KoreanPathsReachTheFileSystemAsUtf8) {
  TempDir dir;
  const std::string cp949 = dir.path() + "/\xC7\xC1.txt";  // one Korean syllable in CP949
  ASSERT_EQ(platform::ReplaceFile(cp949, "k", 1), FileResult::kOk);
  // The same syllable, U+D504, in UTF-8: the name on disk must be the converted one, not the bytes
  // passed in.
  EXPECT_EQ(ReadFile(dir.path() + "/\xED\x94\x84.txt"), "k");
}

}  // namespace

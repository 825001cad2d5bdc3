#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk_flushes.h"
#include "locked_folder.h"
#include "posix/file_replace.h"
#include "test_support.h"

namespace {

using platform::FileResult;
using testing_support::Entries;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// Runs `body` in a child process as such a user: its exit code (100 when
// the user could not be changed).
int AsOrdinaryUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(BecomeOrdinaryUser() ? body() : 100);
  return ExitCodeOf(child);
}

using testing_support::LockedFolder;

TEST(ReplaceFile, WritesExactlyTheBytesAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("CardData.txt");
  const std::string body(
      "12\0"
      "34\x1C",
      6);
  ASSERT_EQ(platform::ReplaceFile(path, body.data(), body.size(), platform::Durability::kVisible),
            FileResult::kOk);
  EXPECT_EQ(ReadFile(path), body);
  ASSERT_EQ(platform::ReplaceFile(path, "x", 1, platform::Durability::kVisible), FileResult::kOk);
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
  EXPECT_EQ(platform::ReplaceFile(dir.File("no/such/file"), "x", 1, platform::Durability::kVisible),
            FileResult::kCannotOpen);
}

TEST(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  WriteFile(path, "old");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(platform::ReplaceFile(path, "new", 3, platform::Durability::kVisible), FileResult::kOk);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write that fails after the temporary was created (here: the file-size
// limit standing in for a full disk) is reported, and the old file stays.
TEST(ReplaceFile, FailedWriteIsReportedAndLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("SignData.txt");
  WriteFile(path, "previous");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string big(4096, 'n');
    ::_exit(platform::ReplaceFile(path, big.data(), big.size(), platform::Durability::kVisible) ==
                    FileResult::kWriteFailed
                ? 0
                : 1);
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
  ASSERT_EQ(platform::ReplaceFile(cp949, "k", 1, platform::Durability::kVisible), FileResult::kOk);
  EXPECT_EQ(ReadFile(dir.path() + "/\xED\x94\x84.txt"), "k");
}

// ---- Writes that respect the installation ---------------------------------

struct LockedFolderCase {
  const char* name;
  std::optional<std::string> before;  // nothing: no file there
  mode_t mode;
  std::string bytes;
  FileResult result;
  std::optional<std::string> after;
};

class ReplaceInLockedFolder : public ::testing::TestWithParam<LockedFolderCase> {};

// An install folder that takes no new file but whose files were made
// writable: the file itself is rewritten, and nothing else appears.
TEST_P(ReplaceInLockedFolder, WritesTheFileWhereTheFolderAllows) {
  const LockedFolderCase& c = GetParam();
  LockedFolder folder;
  const std::string path = folder.File("SignData.txt");
  if (c.before) folder.Put("SignData.txt", *c.before, c.mode);
  const ino_t inode = InodeOf(path);
  folder.Lock();
  const int code = AsOrdinaryUser([&] {
    return static_cast<int>(
        platform::ReplaceFile(path, c.bytes.data(), c.bytes.size(), platform::Durability::kVisible));
  });
  ASSERT_NE(code, 100) << "could not become an ordinary user";
  EXPECT_EQ(code, static_cast<int>(c.result));
  EXPECT_EQ(std::filesystem::exists(path), c.after.has_value());
  if (c.after) {
    EXPECT_EQ(ReadFile(path), *c.after);
    EXPECT_EQ(InodeOf(path), inode) << "the same file, rewritten";
  }
  EXPECT_EQ(Entries(folder.path()),
            c.before ? std::vector<std::string>{"SignData.txt"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceInLockedFolder,
    ::testing::Values(
        LockedFolderCase{"same_size", "AAAA", 0666, "BBBB", FileResult::kOk, "BBBB"},
        LockedFolderCase{"shorter_is_cut", "previous result", 0666, "new", FileResult::kOk, "new"},
        LockedFolderCase{"longer", "ab", 0666, "a longer body", FileResult::kOk, "a longer body"},
        LockedFolderCase{"emptied", "ab", 0666, "", FileResult::kOk, ""},
        LockedFolderCase{"read_only_file_stays", "previous", 0444, "new", FileResult::kCannotOpen,
                         "previous"},
        LockedFolderCase{"missing_file_is_not_made", std::nullopt, 0, "new", FileResult::kCannotOpen,
                         std::nullopt}),
    [](const ::testing::TestParamInfo<LockedFolderCase>& param) { return std::string(param.param.name); });

// Where the folder takes no new file, something that is not a regular file
// in the file's place is left alone.
TEST(ReplaceFile, InLockedFolderAFifoIsNotWritten) {
  LockedFolder folder;
  const std::string fifo = folder.File("CardData.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ::chmod(fifo.c_str(), 0666);
  folder.Lock();
  EXPECT_EQ(AsOrdinaryUser([&] {
              return static_cast<int>(platform::ReplaceFile(fifo, "x", 1, platform::Durability::kVisible));
            }),
            static_cast<int>(FileResult::kCannotOpen));
}

struct LinkCase {
  const char* name;
  // Made in a test folder holding the folders "a" and "b": the link
  // "a/CardData.txt" and what it leads to.
  std::function<void(const std::string& root)> make;
  std::string target;  // where the bytes must land, relative to the root
};

class ReplaceThroughLink : public ::testing::TestWithParam<LinkCase> {};

// A symbolic link stays a link, and the file it leads to is replaced.
TEST_P(ReplaceThroughLink, ReplacesTheTargetAndKeepsTheLink) {
  const LinkCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b"));
  c.make(dir.path());
  const std::string link = dir.File("a/CardData.txt");
  ASSERT_EQ(platform::ReplaceFile(link, "12345", 5, platform::Durability::kVisible), FileResult::kOk);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(dir.File(c.target)), "12345");
  EXPECT_EQ(ReadFile(link), "12345");
  // No temporary is left in either folder.
  for (const char* folder : {"a", "b"}) {
    for (const std::string& name : Entries(dir.File(folder)))
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceThroughLink,
    ::testing::Values(LinkCase{"absolute",
                               [](const std::string& root) {
                                 WriteFile(root + "/b/real.txt", "old");
                                 std::filesystem::create_symlink(root + "/b/real.txt",
                                                                 root + "/a/CardData.txt");
                               },
                               "b/real.txt"},
                      LinkCase{"relative",
                               [](const std::string& root) {
                                 WriteFile(root + "/b/real.txt", "old");
                                 std::filesystem::create_symlink("../b/real.txt", root + "/a/CardData.txt");
                               },
                               "b/real.txt"},
                      LinkCase{"chain",
                               [](const std::string& root) {
                                 WriteFile(root + "/b/real.txt", "old");
                                 std::filesystem::create_symlink("real.txt", root + "/b/second");
                                 std::filesystem::create_symlink(root + "/b/second",
                                                                 root + "/a/CardData.txt");
                               },
                               "b/real.txt"},
                      LinkCase{"dangling_makes_its_target",
                               [](const std::string& root) {
                                 std::filesystem::create_symlink(root + "/b/later.txt",
                                                                 root + "/a/CardData.txt");
                               },
                               "b/later.txt"}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

TEST(ReplaceFile, LinksInACircleAreCannotOpen) {
  TempDir dir;
  std::filesystem::create_symlink(dir.File("two"), dir.File("one"));
  std::filesystem::create_symlink(dir.File("one"), dir.File("two"));
  EXPECT_EQ(platform::ReplaceFile(dir.File("one"), "x", 1, platform::Durability::kVisible),
            FileResult::kCannotOpen);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("one")));
}

// A link is followed only when root or the writer itself made it, as the
// kernel's protected links decide in a shared folder.
TEST(ReplaceFile, TrustsOnlyLinksOfRootOrTheWriter) {
  struct OwnerCase {
    uid_t link_owner;
    uid_t writer;
    bool trusted;
  };
  for (const OwnerCase& c :
       {OwnerCase{0, 1000, true}, OwnerCase{1000, 1000, true}, OwnerCase{0, 0, true},
        OwnerCase{1001, 1000, false}, OwnerCase{65534, 0, false}, OwnerCase{1000, 65534, false}}) {
    EXPECT_EQ(platform::posix::TrustedLinkOwner(c.link_owner, c.writer), c.trusted)
        << "link of " << c.link_owner << ", writer " << c.writer;
  }
}

// Another user's link in the install folder (a member of its group) must not
// make the agent rewrite a file of its own: refused, the file it leads to
// untouched, the link left as it is; also as the second link of a chain.
TEST(ReplaceFile, AnotherUsersLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  for (const bool chained : {false, true}) {
    TempDir dir;
    WriteFile(dir.File("merchant.txt"), "the merchant's own");
    const std::string foreign = dir.File(chained ? "second" : "CardData.txt");
    std::filesystem::create_symlink(dir.File("merchant.txt"), foreign);
    ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
    if (chained) std::filesystem::create_symlink(foreign, dir.File("CardData.txt"));
    for (const platform::FileAccess access :
         {platform::FileAccess::kAsReplaced, platform::FileAccess::kPrivate}) {
      EXPECT_EQ(
          platform::ReplaceFile(dir.File("CardData.txt"), "1234", 4, platform::Durability::kVisible, access),
          FileResult::kLinkRefused)
          << (chained ? "chained" : "direct");
    }
    EXPECT_EQ(ReadFile(dir.File("merchant.txt")), "the merchant's own");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("CardData.txt")));
    for (const std::string& name : Entries(dir.path()))
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
  }
}

// The link's own folder may be writable while its target's is not: the
// target is rewritten in place, the link is not replaced by a file.
TEST(ReplaceFile, LinkIntoALockedFolderRewritesTheTarget) {
  LockedFolder folder;
  folder.Put("SignBmp.bmp", "old bitmap", 0666);
  folder.Lock();
  const std::string link = folder.outer().File("SignBmp.bmp");
  std::filesystem::create_symlink(folder.File("SignBmp.bmp"), link);
  EXPECT_EQ(AsOrdinaryUser([&] {
              return static_cast<int>(platform::ReplaceFile(link, "new", 3, platform::Durability::kVisible));
            }),
            static_cast<int>(FileResult::kOk));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(folder.File("SignBmp.bmp")), "new");
}

// ---- Durability -------------------------------------------------------------

struct FlushCase {
  const char* name;
  platform::Durability durability;
  bool locked_folder;  // rewritten in place rather than through a temporary
  bool flushes;
};

class ReplaceFileFlushes : public ::testing::TestWithParam<FlushCase> {};

// The files the POS side waits for are never forced to disk; what must
// survive a power cut is, in both ways of writing.
TEST_P(ReplaceFileFlushes, OnlySyncedWritesWaitForTheDisk) {
  const FlushCase& c = GetParam();
  LockedFolder folder;
  const std::string path = folder.File("file");
  folder.Put("file", "old", 0666);
  if (c.locked_folder) folder.Lock();
  const std::optional<int> flushes = testing_support::DiskFlushesOf([&] {
    if (c.locked_folder && !BecomeOrdinaryUser()) ::_exit(1);
    if (platform::ReplaceFile(path, "new", 3, c.durability) != FileResult::kOk) ::_exit(1);
  });
  if (!flushes) GTEST_SKIP() << "no process may trace its child here";
  EXPECT_EQ(ReadFile(path), "new");
  if (c.flushes) {
    // In place only the file; through a temporary also its folder.
    EXPECT_EQ(*flushes, c.locked_folder ? 1 : 2);
  } else {
    EXPECT_EQ(*flushes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFileFlushes,
    ::testing::Values(FlushCase{"visible", platform::Durability::kVisible, false, false},
                      FlushCase{"synced", platform::Durability::kSynced, false, true},
                      FlushCase{"visible_in_place", platform::Durability::kVisible, true, false},
                      FlushCase{"synced_in_place", platform::Durability::kSynced, true, true}),
    [](const ::testing::TestParamInfo<FlushCase>& param) { return std::string(param.param.name); });

// ---- Special files ----------------------------------------------------------

// Runs `body` in a child that a hang cannot keep: SIGALRM ends it after
// `seconds`. Its exit code, 128 + SIGALRM when it hung.
int WithinSeconds(unsigned seconds, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    ::_exit(body());
  }
  return ExitCodeOf(child);
}

struct SpecialFileCase {
  const char* name;
  // Puts something that is no regular file at `path` (in its own folder);
  // a descriptor it keeps open for the test goes into `held`.
  std::function<bool(const std::string& path, int& held)> make;
};

class SpecialFileTest : public ::testing::TestWithParam<SpecialFileCase> {};

// A FIFO, a device or a folder where a file is read or appended to is
// refused at once, like a missing file; nothing is read from it or written
// to it.
TEST_P(SpecialFileTest, IsRefusedLikeAMissingFileWithoutWaiting) {
  TempDir dir;
  const std::string path = dir.File("printdata.txt");
  int held = -1;
  ASSERT_TRUE(GetParam().make(path, held));
  EXPECT_EQ(WithinSeconds(5,
                          [&] {
                            std::array<char, 16> buffer{};
                            buffer.fill('k');
                            const long read = platform::ReadFilePrefix(path, buffer.data(), buffer.size());
                            if (read != -1) return 1;
                            if (buffer[0] != 'k') return 2;
                            if (platform::AppendToFile(path, "x", 1)) return 3;
                            return 0;
                          }),
            0);
  if (held >= 0) ::close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialFileTest,
    ::testing::Values(
        SpecialFileCase{"fifo_without_writer",
                        [](const std::string& p, int&) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        SpecialFileCase{"fifo_with_a_reader_and_a_writer",
                        [](const std::string& p, int& held) {
                          // Held open both ways by this process, so that an
                          // open for either side would succeed.
                          if (::mkfifo(p.c_str(), 0600) != 0) return false;
                          held = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
                          return held >= 0;
                        }},
        SpecialFileCase{"link_to_a_fifo",
                        [](const std::string& p, int&) {
                          return ::mkfifo((p + ".fifo").c_str(), 0600) == 0 &&
                                 ::symlink((p + ".fifo").c_str(), p.c_str()) == 0;
                        }},
        SpecialFileCase{"link_to_a_device",
                        [](const std::string& p, int&) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
        SpecialFileCase{"folder", [](const std::string& p, int&) { return ::mkdir(p.c_str(), 0700) == 0; }}),
    [](const ::testing::TestParamInfo<SpecialFileCase>& param) { return std::string(param.param.name); });

// A file that opens but whose reading fails part way is no file either: a
// print job of whatever came before the error would go to the terminal.
TEST(ReadFilePrefix, ReadFailureIsNoFile) {
  // The process's own memory at offset 0 is never mapped: reading it fails
  // with EIO, though it is a regular file that opens.
  const char* memory = "/proc/self/mem";
  const int fd = ::open(memory, O_RDONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no " << memory << " here";
  ::close(fd);
  std::array<char, 16> buffer{};
  EXPECT_EQ(platform::ReadFilePrefix(memory, buffer.data(), buffer.size()), -1);
}

// ---- Who may read what the program writes ----------------------------------

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

gid_t GroupOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// Sets the umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

struct AccessCase {
  const char* name;
  mode_t folder_mode;              // the folder the file is written into
  std::optional<mode_t> old_mode;  // the file it replaces, if any
  platform::FileAccess access;
  mode_t expected;
};

class FileAccessTest : public ::testing::TestWithParam<AccessCase> {};

// A private file is its owner's alone in an ordinary folder, and its
// folder's group's too where the folder is shared with it (setgid and
// group-writable, as the package makes the install folder), whatever the
// file it replaces allowed and whatever the umask lets through.
TEST_P(FileAccessTest, NewFileGetsTheAccessAskedFor) {
  const AccessCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir.File("install");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Our own group, which a folder of ours may carry with the setgid bit.
  ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
  ASSERT_EQ(ModeOf(folder), c.folder_mode) << "this system does not keep the folder's mode";
  const std::string path = folder + "/CardData.txt";
  if (c.old_mode) {
    WriteFile(path, "previous customer");
    ASSERT_EQ(::chmod(path.c_str(), *c.old_mode), 0);
  }
  {
    ScopedUmask open_umask(0);
    ASSERT_EQ(platform::ReplaceFile(path, "1234", 4, platform::Durability::kVisible, c.access),
              FileResult::kOk);
  }
  EXPECT_EQ(ModeOf(path), c.expected);
  EXPECT_EQ(GroupOf(path), GroupOf(folder));
  EXPECT_EQ(ReadFile(path), "1234");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileAccessTest,
    ::testing::Values(
        AccessCase{"private_new_in_plain_folder", 0755, std::nullopt, platform::FileAccess::kPrivate, 0600},
        AccessCase{"private_over_a_readable_file", 0755, 0644, platform::FileAccess::kPrivate, 0600},
        AccessCase{"private_over_a_world_writable_file", 0777, 0666, platform::FileAccess::kPrivate, 0600},
        AccessCase{"private_in_group_folder_without_setgid", 0775, 0644, platform::FileAccess::kPrivate,
                   0600},
        AccessCase{"private_in_shared_folder", 02775, 0644, platform::FileAccess::kPrivate, 0660},
        AccessCase{"private_new_in_shared_folder", 02770, std::nullopt, platform::FileAccess::kPrivate, 0660},
        AccessCase{"private_in_setgid_folder_the_group_may_not_write", 02755, 0644,
                   platform::FileAccess::kPrivate, 0600},
        AccessCase{"as_replaced_keeps_the_old_mode", 0755, 0640, platform::FileAccess::kAsReplaced, 0640},
        AccessCase{"as_replaced_new_gets_the_umask", 0755, std::nullopt, platform::FileAccess::kAsReplaced,
                   0666}),
    [](const ::testing::TestParamInfo<AccessCase>& param) { return std::string(param.param.name); });

// The log: a day's new file is private, in the same way; a file that exists
// keeps its mode (it may be another member's of the group).
TEST(AppendToFile, NewFileIsPrivate) {
  for (const mode_t folder_mode : {mode_t{0755}, mode_t{02775}}) {
    TempDir dir;
    const std::string folder = dir.File("log");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), folder_mode), 0);
    const std::string path = folder + "/VUR20240305.log";
    {
      ScopedUmask open_umask(0);
      ASSERT_TRUE(platform::AppendToFile(path, "a\r\n", 3));
    }
    EXPECT_EQ(ModeOf(path), folder_mode == 0755 ? 0600u : 0660u) << std::oct << folder_mode;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(platform::AppendToFile(path, "b\r\n", 3));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");
  }
}

// ---- What a killed writer leaves --------------------------------------------

// A process id that no process has now: a child that has ended and been
// waited for.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ExitCodeOf(child);
  return child;
}

// The temporaries of writers that were killed go; those of running writers,
// and everything else, stay.
TEST(RemoveStaleTemporaries, RemovesOnlyTheLeftoversOfEndedWriters) {
  TempDir dir;
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  const std::vector<std::string> stale = {"CardData.txt.tmp." + ended + ".0",
                                          "Reqstatus.ini.tmp." + ended + ".17",
                                          "SignBmp.bmp.tmp." + ended + ".3"};
  const std::vector<std::string> kept = {"CardData.txt.tmp." + running + ".1",  // this process is writing it
                                         "SignData.txt.tmp." + parent + ".2",   // so may its parent be
                                         "CardData.txt",
                                         "Reqstatus.ini.lock",
                                         "notes.tmp.txt",
                                         "CardData.txt.tmp." + ended,
                                         "CardData.txt.tmp.x" + ended + ".1",
                                         ".tmp." + ended + ".1",
                                         "CardData.txt.tmp." + ended + ".1a",
                                         "CardData.txt.tmp.99999999999.1"};
  for (const auto& name : stale) WriteFile(dir.File(name), "4512 3456 7890 1234");
  for (const auto& name : kept) WriteFile(dir.File(name), "keep");
  // A link and a folder of a leftover's name are not what a writer leaves.
  WriteFile(dir.File("elsewhere"), "not ours to remove");
  const std::string link = "Quillo.ini.tmp." + ended + ".4";
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.File(link));
  const std::string folder = "log.tmp." + ended + ".5";
  std::filesystem::create_directory(dir.File(folder));

  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.path()), stale.size());
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"elsewhere", link, folder});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.path()), expected);
  EXPECT_EQ(ReadFile(dir.File("elsewhere")), "not ours to remove");
  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.path()), 0u);
  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.File("no-such-folder")), 0u);
}

// Named for one file, only that file's leftovers go.
TEST(RemoveStaleTemporaries, OfOneFileOnly) {
  TempDir dir;
  const std::string ended = std::to_string(EndedProcess());
  WriteFile(dir.File("lumocfg.ini.tmp." + ended + ".0"), "settings");
  WriteFile(dir.File("report.txt.tmp." + ended + ".0"), "someone else's");
  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.path(), "lumocfg.ini"), 1u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"report.txt.tmp." + ended + ".0"});
}

// A writer killed in the middle of its writes, again and again: whatever it
// left is gone after one clean-up, and the file itself is whole.
TEST(RemoveStaleTemporaries, KilledWritersLeaveNothingBehind) {
  TempDir dir;
  const std::string path = dir.File("CardData.txt");
  const std::string body(64 * 1024, '7');
  for (int round = 0; round < 20; ++round) {
    const pid_t writer = ::fork();
    if (writer == 0) {
      for (;;) (void)platform::ReplaceFile(path, body.data(), body.size(), platform::Durability::kVisible);
    }
    ::usleep(static_cast<useconds_t>(2000 + 500 * round));
    ::kill(writer, SIGKILL);
    ExitCodeOf(writer);
  }
  platform::RemoveStaleTemporaries(dir.path());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"CardData.txt"});
  EXPECT_EQ(ReadFile(path), body);
}

// ---- Stamps -------------------------------------------------------------------

TEST(FileStamp, TellsEveryKindOfChange) {
  TempDir dir;
  const std::string path = dir.File("ca.pem");
  EXPECT_FALSE(platform::StampOf(path).exists);
  EXPECT_EQ(platform::StampOf(path), platform::StampOf(path));
  WriteFile(path, "first");
  const platform::FileStamp first = platform::StampOf(path);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first.size, 5u);
  EXPECT_EQ(platform::StampOf(path), first) << "nothing changed";

  // Written over with as many bytes, and its modification time put back:
  // the change time still tells.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  WriteFile(path, "other");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const platform::FileStamp rewritten = platform::StampOf(path);
  EXPECT_EQ(rewritten.modified_ns, first.modified_ns);
  EXPECT_NE(rewritten, first);

  // Replaced by another file.
  ASSERT_EQ(platform::ReplaceFile(path, "other", 5, platform::Durability::kVisible), FileResult::kOk);
  const platform::FileStamp replaced = platform::StampOf(path);
  EXPECT_NE(replaced.inode, rewritten.inode);
  EXPECT_NE(replaced, rewritten);

  // Followed through a link.
  std::filesystem::create_symlink(path, dir.File("link"));
  EXPECT_EQ(platform::StampOf(dir.File("link")), replaced);
  std::filesystem::remove(path);
  EXPECT_FALSE(platform::StampOf(dir.File("link")).exists);
}

}  // namespace

#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix/lock_file_name.h"
#include "posix/runtime_folder.h"
#include "rurivo/shared.h"
#include "test_support.h"

namespace {

using platform::NamedLock;
using platform::NamedLockStatus;
using platform::posix::RuntimeFolderStatus;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The name of the agent's single-instance mutex, in CP949 and in UTF-8.
constexpr char kMutexCp949[] = "\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5 \xBD\xC7\xC7\xE0\xC1\xDF \xB0\xA8\xBD\xC3..";
constexpr char kMutexUtf8[] =
    "\xED\x94\x84\xEB\xA1\x9C\xEA\xB7\xB8\xEB\x9E\xA8 \xEC\x8B\xA4\xED\x96\x89\xEC\xA4\x91 "
    "\xEA\xB0\x90\xEC\x8B\x9C..";

// A private runtime folder for the test, as $XDG_RUNTIME_DIR.
class RuntimeFolderTest : public ::testing::Test {
 protected:
  RuntimeFolderTest() : env_(rurivo::kRuntimeDirEnv, dir_.path().c_str()) {}
  // dir_ must stay declared before env_: members are built in declaration order, so the path
  // exists when env_ takes it, and they are destroyed in reverse.
  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(RuntimeFolderTest, PrivateXdgFolderIsUsed) {
  const platform::posix::RuntimeFolder folder = platform::posix::OpenRuntimeFolder(false);
  EXPECT_EQ(folder.status, RuntimeFolderStatus::kOk) << platform::posix::RuntimeFolderMessage(folder);
  EXPECT_EQ(folder.path, dir_.path());

  const ScopedEnv slash(rurivo::kRuntimeDirEnv, (dir_.path() + "//").c_str());
  EXPECT_EQ(platform::posix::OpenRuntimeFolder(false).path, dir_.path());
}

TEST_F(RuntimeFolderTest, UnsafeFoldersAreRefused) {
  struct Case {
    const char* name;
    std::string path;
    RuntimeFolderStatus status;
  };
  const std::string open = dir_.File("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0750), 0);
  const std::string file = dir_.File("file");
  testing_support::WriteFile(file, "x");
  const Case cases[] = {
      {"open_to_group", open, RuntimeFolderStatus::kOpenToOthers},
      {"a_file", file, RuntimeFolderStatus::kNotADirectory},
      {"missing_never_created", dir_.File("missing"), RuntimeFolderStatus::kMissing},
  };
  for (const Case& c : cases) {
    const ScopedEnv env(rurivo::kRuntimeDirEnv, c.path.c_str());
    const platform::posix::RuntimeFolder folder = platform::posix::OpenRuntimeFolder(true);
    EXPECT_EQ(folder.status, c.status) << c.name;
    EXPECT_NE(folder.error, 0) << c.name;
    EXPECT_NE(platform::posix::RuntimeFolderMessage(folder).find(c.path), std::string::npos) << c.name;
  }
  EXPECT_NE(::access(dir_.File("missing").c_str(), F_OK), 0);
}

TEST_F(RuntimeFolderTest, SomebodyElsesFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const std::string theirs = dir_.File("theirs");
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  const ScopedEnv env(rurivo::kRuntimeDirEnv, theirs.c_str());
  const platform::posix::RuntimeFolder folder = platform::posix::OpenRuntimeFolder(false);
  EXPECT_EQ(folder.status, RuntimeFolderStatus::kWrongOwner);
  EXPECT_NE(platform::posix::RuntimeFolderMessage(folder).find("another user"), std::string::npos);
}

TEST(RuntimeFolderFallback, TmpFolderPerUserWhenXdgIsUnsetOrRelative) {
  const std::string expected = "/tmp/varnik-" + std::to_string(::geteuid());
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    const ScopedEnv env(rurivo::kRuntimeDirEnv, xdg);
    const platform::posix::RuntimeFolder folder = platform::posix::OpenRuntimeFolder(true);
    EXPECT_EQ(folder.path, expected);
    ASSERT_EQ(folder.status, RuntimeFolderStatus::kOk) << platform::posix::RuntimeFolderMessage(folder);
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(NamedLockName, MutexNamesBecomeSafeFileNames) {
  EXPECT_EQ(platform::posix::NamedLockFileName(kMutexCp949), std::string(kMutexUtf8) + ".lock");
  EXPECT_EQ(platform::posix::NamedLockFileName("Global\\a/b\x01"), "Global_a_b_.lock");
  EXPECT_EQ(platform::posix::NamedLockFileName(".."), "...lock");
  EXPECT_EQ(platform::posix::NamedLockFileName("Varnik"), "Varnik.lock");
  EXPECT_EQ(platform::posix::NamedLockFileName(""), "");
  // 255 bytes is the most a file name may have.
  EXPECT_EQ(platform::posix::NamedLockFileName(std::string(250, 'm')), std::string(250, 'm') + ".lock");
  EXPECT_EQ(platform::posix::NamedLockFileName(std::string(251, 'm')), "");
}

// Tries the lock in a child process: 0 acquired, 1 already exists, 2 failed.
int TryInChild(const char* name) {
  // The child leaves through _exit, so it does not run the parent's exit handlers or flush copied
  // stdio buffers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    NamedLock lock;
    ::_exit(static_cast<int>(lock.Acquire(name)));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches none of the three statuses.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RuntimeFolderTest, NamedLockHasOneHolderAcrossProcesses) {
  NamedLock first;
  ASSERT_EQ(first.Acquire(kMutexCp949), NamedLockStatus::kAcquired) << first.last_error();
  EXPECT_TRUE(first.held());
  EXPECT_EQ(first.path(), dir_.path() + "/" + kMutexUtf8 + ".lock");
  struct stat st {};
  ASSERT_EQ(::stat(first.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(TryInChild(kMutexCp949), static_cast<int>(NamedLockStatus::kAlreadyExists));
  NamedLock second;  // within the process too, as CreateMutex reports
  EXPECT_EQ(second.Acquire(kMutexCp949), NamedLockStatus::kAlreadyExists);
  EXPECT_EQ(second.last_error(), EWOULDBLOCK);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(TryInChild("another name"), static_cast<int>(NamedLockStatus::kAcquired));

  // The second call checks that releasing a lock no longer held does no harm.
  first.Release();
  first.Release();
  EXPECT_FALSE(first.held());
  EXPECT_EQ(TryInChild(kMutexCp949), static_cast<int>(NamedLockStatus::kAcquired));
  // Deleting the file could let one process lock the removed file while another locks a new one of
  // the same name, giving two holders.
  EXPECT_EQ(::access(first.path().c_str(), F_OK), 0);  // the file stays
}

TEST_F(RuntimeFolderTest, NamedLockOfAKilledHolderIsFreeAgain) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    NamedLock lock;
    const char status = static_cast<char>(lock.Acquire(kMutexCp949));
    (void)!::write(ready[1], &status, 1);
    ::pause();
    ::_exit(0);
  }
  char status = -1;
  // Blocks until the child has tried the lock, so the attempt below cannot run ahead of the
  // holder's.
  ASSERT_EQ(::read(ready[0], &status, 1), 1);
  ASSERT_EQ(status, static_cast<char>(NamedLockStatus::kAcquired));
  NamedLock mine;
  EXPECT_EQ(mine.Acquire(kMutexCp949), NamedLockStatus::kAlreadyExists);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // SIGKILL gives the holder no chance to call Release, so the kernel has to free the lock.
  // waitpid returns once the child has ended, and the object that was just refused can then
  // acquire.
  EXPECT_EQ(mine.Acquire(kMutexCp949), NamedLockStatus::kAcquired);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(RuntimeFolderTest, NamedLockFailsWithoutAUsableFolder) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  NamedLock lock;
  EXPECT_EQ(lock.Acquire(kMutexCp949), NamedLockStatus::kFailed);
  EXPECT_EQ(lock.last_error(), EACCES);
  EXPECT_FALSE(lock.held());
  // The mode is put back first, so that the next failure comes from the empty name and not from
  // the folder.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);

  EXPECT_EQ(lock.Acquire(""), NamedLockStatus::kFailed);
  EXPECT_EQ(lock.last_error(), EINVAL);
}

}  // namespace

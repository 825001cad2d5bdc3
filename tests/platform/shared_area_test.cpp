#include "platform/shared_area.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "rurivo/shared.h"
#include "test_support.h"

namespace {

using platform::AreaStatus;
using platform::SharedArea;
using platform::SharedAreaView;
using platform::ViewStatus;

// shm names are global to the machine: every test gets a namespace of its own.
std::string TestNamespace() {
  // The process id keeps parallel runs apart and the test name keeps tests apart. Parameterised
  // test names contain "/", which a shm name may hold only at its start, so it becomes "_".
  std::string ns = "t" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
  std::replace(ns.begin(), ns.end(), '/', '_');
  return ns;
}

class SharedAreaTest : public ::testing::Test {
 protected:
  // ns_ is declared before env_, so the string is complete when its c_str() is handed over.
  SharedAreaTest() : ns_(TestNamespace()), env_(rurivo::kNamespaceEnv, ns_.c_str()) {}
  // Removes names left by killed children or by objects the tests made themselves. Unlinking a
  // name that is already gone just fails, and the result is ignored.
  ~SharedAreaTest() override {
    ::shm_unlink(("/" + ns_ + rurivo::kAnswerAreaName).c_str());
    ::shm_unlink(("/" + ns_ + rurivo::kFlagAreaName).c_str());
  }

  bool NameExists(const char* name) const {
    // Without O_CREAT the probe cannot make the object it is looking for.
    const int fd = ::shm_open(("/" + ns_ + name).c_str(), O_RDONLY, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

  std::string ns_;
  testing_support::ScopedEnv env_;
};

// A child process that creates the area, reports the status through a pipe
// and then waits to be killed or released.
struct Holder {
  pid_t pid = -1;
  int hold_fd = -1;  // the child runs until this closes
  AreaStatus status = AreaStatus::kCreateFailed;
};

// Two pipes link parent and child: `report` carries one status byte up, and `hold` carries nothing
// but keeps the child blocked until its write end closes. Each side closes the ends it does not
// use, since a spare write end would hide the end of file from the reader.
Holder StartHolder(const char* name, std::size_t size, const char* fill) {
  int report[2];
  int hold[2];
  if (::pipe(report) != 0 || ::pipe(hold) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::close(hold[1]);
    // The area lives until the child ends. Both SIGKILL and _exit skip its destructor, so the name
    // stays behind either way.
    SharedArea area;
    const AreaStatus status = area.Create(name, size);
    // The terminator is copied too, so a reader can compare the area as a C string.
    if (status == AreaStatus::kOk && fill != nullptr) std::memcpy(area.data(), fill, std::strlen(fill) + 1);
    // The status travels as a single byte and is cast back by the parent, so its values must fit
    // in a char.
    const auto byte = static_cast<char>(status);
    (void)!::write(report[1], &byte, 1);
    char ignored;
    (void)!::read(hold[0], &ignored, 1);  // until the parent ends us
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(hold[0]);
  Holder holder;
  holder.pid = pid;
  holder.hold_fd = hold[1];
  char byte = -1;
  // If the child dies before reporting, the read returns 0 and the status stays kCreateFailed.
  if (::read(report[0], &byte, 1) == 1) holder.status = static_cast<AreaStatus>(byte);
  ::close(report[0]);
  return holder;
}

// Waiting for the child matters: only once it has ended are its descriptors and mappings surely
// gone, and the tests check owner death right after this returns.
void Kill(const Holder& holder) {
  ::kill(holder.pid, SIGKILL);
  ::waitpid(holder.pid, nullptr, 0);
  ::close(holder.hold_fd);
}

struct SizeCase {
  const char* name;
  std::size_t size;
};

class SharedAreaSizes : public SharedAreaTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SharedAreaSizes, FreshAreaIsZeroedPrivateAndNamedWithTheNamespace) {
  const SizeCase& c = GetParam();
  SharedArea area;
  ASSERT_EQ(area.Create(c.name, c.size), AreaStatus::kOk) << std::strerror(area.last_error());
  ASSERT_TRUE(area.is_open());
  ASSERT_EQ(area.size(), c.size);
  EXPECT_TRUE(std::all_of(area.data(), area.data() + c.size, [](unsigned char b) { return b == 0; }));
  // The view below maps the area separately and must find this last byte, which proves that both
  // ends share the same memory over its full length.
  area.data()[c.size - 1] = 0x5A;  // the whole size is writable

  EXPECT_EQ(platform::SharedAreaObjectName(c.name), "/" + ns_ + c.name);
  const int fd = ::shm_open(("/" + ns_ + c.name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  ::close(fd);
  // The mask drops the file type bits; 0600 leaves access to the owning user alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.size);

  SharedAreaView view;
  ASSERT_EQ(view.Open(c.name, c.size), ViewStatus::kOk);
  EXPECT_EQ(view.size(), c.size);
  EXPECT_EQ(view.data()[c.size - 1], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Areas, SharedAreaSizes,
                         ::testing::Values(SizeCase{rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize},
                                           SizeCase{rurivo::kFlagAreaName, rurivo::kFlagAreaSize}),
                         [](const ::testing::TestParamInfo<SizeCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(SharedAreaTest, SecondCreatorWhileTheFirstLivesIsRefused) {
  SharedArea first;
  ASSERT_EQ(first.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), AreaStatus::kOk);
  first.data()[0] = '1';

  // First a rival inside the same process, then one in a child: the refusal must not depend on the
  // two owners being in different processes.
  SharedArea second;
  EXPECT_EQ(second.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), AreaStatus::kAlreadyExists);
  EXPECT_EQ(second.last_error(), EEXIST);
  EXPECT_FALSE(second.is_open());

  const Holder other = StartHolder(rurivo::kFlagAreaName, rurivo::kFlagAreaSize, nullptr);
  EXPECT_EQ(other.status, AreaStatus::kAlreadyExists);
  Kill(other);

  // The refusals changed nothing for the owner.
  SharedAreaView view;
  ASSERT_EQ(view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), ViewStatus::kOk);
  EXPECT_EQ(view.data()[0], '1');
  EXPECT_TRUE(view.OwnerAlive());
  EXPECT_FALSE(view.IsStale());
}

TEST_F(SharedAreaTest, KilledOwnersAreaIsReplacedAndTheReaderNotices) {
  const Holder dead = StartHolder(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize, "old answer");
  ASSERT_EQ(dead.status, AreaStatus::kOk);
  SharedAreaView reader;
  ASSERT_EQ(reader.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), ViewStatus::kOk);
  EXPECT_TRUE(reader.OwnerAlive());
  Kill(dead);

  // The name stays behind, with nobody holding it.
  EXPECT_TRUE(NameExists(rurivo::kAnswerAreaName));
  EXPECT_FALSE(reader.OwnerAlive());
  // Stale means that the name no longer leads to the mapped object. A dead owner alone does not
  // make a view stale, because the name still leads to the same object here.
  EXPECT_FALSE(reader.IsStale());

  SharedArea next;
  ASSERT_EQ(next.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), AreaStatus::kOk)
      << std::strerror(next.last_error());
  EXPECT_EQ(next.data()[0], 0);  // a new area, not the old one
  // Four bytes: the three letters and the terminator.
  std::memcpy(next.data(), "new", 4);

  // The reader still maps the old object, and can tell.
  EXPECT_STREQ(reinterpret_cast<const char*>(reader.data()), "old answer");
  EXPECT_TRUE(reader.IsStale());
  // Opening again on the same view drops the old mapping and picks up the object that now has the
  // name.
  ASSERT_EQ(reader.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), ViewStatus::kOk);
  EXPECT_STREQ(reinterpret_cast<const char*>(reader.data()), "new");
  EXPECT_FALSE(reader.IsStale());
  EXPECT_TRUE(reader.OwnerAlive());
}

TEST_F(SharedAreaTest, ReleaseRemovesTheNameAndIsSafeTwice) {
  SharedArea area;
  ASSERT_EQ(area.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), AreaStatus::kOk);
  SharedAreaView reader;
  ASSERT_EQ(reader.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), ViewStatus::kOk);
  // The reader keeps its mapping across this call, yet it must now see both a missing name and a
  // missing owner.
  area.Release();
  EXPECT_FALSE(area.is_open());
  EXPECT_EQ(area.data(), nullptr);
  EXPECT_FALSE(NameExists(rurivo::kFlagAreaName));
  EXPECT_TRUE(reader.IsStale());
  EXPECT_FALSE(reader.OwnerAlive());
  // A second release on an area that is already closed must do nothing harmful.
  area.Release();

  SharedAreaView late;
  EXPECT_EQ(late.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), ViewStatus::kMissing);
  EXPECT_EQ(late.last_error(), ENOENT);

  // The name is free for the next owner at once, and destruction releases too.
  {
    SharedArea again;
    ASSERT_EQ(again.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), AreaStatus::kOk);
  }
  EXPECT_FALSE(NameExists(rurivo::kFlagAreaName));
}

TEST_F(SharedAreaTest, OwnerSeesReadersWhileTheyAreMapped) {
  SharedArea area;
  ASSERT_EQ(area.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), AreaStatus::kOk);
  EXPECT_FALSE(area.ReadersAttached());
  {
    SharedAreaView reader;
    ASSERT_EQ(reader.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), ViewStatus::kOk);
    SharedAreaView second;
    // A view may ask for fewer bytes than the area holds; only asking for more is refused.
    ASSERT_EQ(second.Open(rurivo::kFlagAreaName, 1), ViewStatus::kOk);
    EXPECT_TRUE(area.ReadersAttached());
    // One of two readers leaves, so the owner must still see the other. The end of the block
    // destroys the second view, and only then does the answer turn false.
    reader.Close();
    EXPECT_TRUE(area.ReadersAttached());
  }
  EXPECT_FALSE(area.ReadersAttached());
}

TEST_F(SharedAreaTest, ReaderRefusesAnAreaSmallerThanItReads) {
  SharedArea area;
  // The area is created with 100 bytes, fewer than the answer size the reader then asks for.
  ASSERT_EQ(area.Create(rurivo::kAnswerAreaName, 100), AreaStatus::kOk);
  SharedAreaView reader;
  EXPECT_EQ(reader.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), ViewStatus::kTooSmall);
  EXPECT_FALSE(reader.is_open());

  // An object still being made (size 0) is not ready either.
  const std::string raw = "/" + ns_ + rurivo::kFlagAreaName;
  // Creates the object without setting a length, which is the state between shm_open and ftruncate
  // in a creator.
  const int fd = ::shm_open(raw.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(reader.Open(rurivo::kFlagAreaName, 1), ViewStatus::kTooSmall);
  ::close(fd);
}

TEST_F(SharedAreaTest, BadRequestsFailCleanly) {
  struct Bad {
    const char* name;
    std::size_t size;
    int error;
  };
  const std::string long_name(300, 'n');
  const std::vector<Bad> bad = {
      {"a/b", 10, EINVAL}, {rurivo::kFlagAreaName, 0, EINVAL}, {long_name.c_str(), 10, ENAMETOOLONG}};
  for (const Bad& b : bad) {
    SharedArea area;
    EXPECT_EQ(area.Create(b.name, b.size), AreaStatus::kCreateFailed) << b.name;
    EXPECT_EQ(area.last_error(), b.error) << b.name;
    EXPECT_FALSE(area.is_open());
  }
  {
    // Without a namespace an empty name leaves only "/".
    const testing_support::ScopedEnv no_namespace(rurivo::kNamespaceEnv, nullptr);
    SharedArea area;
    EXPECT_EQ(area.Create("", 10), AreaStatus::kCreateFailed);
    EXPECT_EQ(area.last_error(), EINVAL);
  }
  SharedAreaView view;
  EXPECT_EQ(view.Open("a/b", 1), ViewStatus::kFailed);
  EXPECT_FALSE(view.IsStale());
  EXPECT_FALSE(view.OwnerAlive());
}

TEST_F(SharedAreaTest, MapFailureIsReportedAndLeavesNoName) {
  // Larger than any process's address space, yet a valid (sparse) size.
  const std::size_t beyond_address_space = std::size_t{1} << 48;
  SharedArea area;
  // The size is 2^48 bytes, or 256 TiB. kMapFailed rather than kCreateFailed tells that the object
  // was made and only the mapping failed, so Create has to take the name away again.
  EXPECT_EQ(area.Create(rurivo::kAnswerAreaName, beyond_address_space), AreaStatus::kMapFailed);
  EXPECT_EQ(area.last_error(), ENOMEM);
  EXPECT_FALSE(area.is_open());
  EXPECT_FALSE(NameExists(rurivo::kAnswerAreaName));
}

TEST_F(SharedAreaTest, AnotherUsersObjectCountsAsTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an object of another user";
  const std::string raw = "/" + ns_ + rurivo::kFlagAreaName;
  const int fd = ::shm_open(raw.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
  ::close(fd);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(1234) != 0) ::_exit(9);
    SharedArea area;
    const AreaStatus status = area.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize);
    if (status != AreaStatus::kAlreadyExists || area.last_error() != EACCES) ::_exit(1);
    // The refusal can name whose object it is.
    ::_exit(area.foreign_owner() == 65534 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

// An object open to everyone but held (its byte 0 locked) by another user:
// taken too, and its owner named.
TEST_F(SharedAreaTest, AnotherUsersHeldObjectNamesItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string raw = "/" + ns_ + rurivo::kAnswerAreaName;
  const int fd = ::shm_open(raw.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  hold.l_start = 0;
  hold.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &hold), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(1234) != 0) ::_exit(9);
    SharedArea area;
    const AreaStatus status = area.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize);
    if (status != AreaStatus::kAlreadyExists) ::_exit(1);
    ::_exit(area.foreign_owner() == 0 && area.object_name() == raw ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

// Several agents start together over a stale area: exactly one may own it.
TEST_F(SharedAreaTest, ContendersOverAStaleAreaGetExactlyOneOwner) {
  // The outcome of a race depends on timing, so the contest is repeated, each round over a freshly
  // abandoned area.
  constexpr int kRounds = 20;
  constexpr int kContenders = 6;
  for (int round = 0; round < kRounds; ++round) {
    const Holder dead = StartHolder(rurivo::kFlagAreaName, rurivo::kFlagAreaSize, nullptr);
    ASSERT_EQ(dead.status, AreaStatus::kOk);
    Kill(dead);

    // `go` starts the contenders together, `report` collects one byte from each, and `hold` keeps
    // every winner alive until all results are in. Without `hold`, an early winner could exit and
    // leave a stale area that a later contender may rightly take.
    int go[2];
    int report[2];
    int hold[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kContenders; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        ::close(report[0]);
        ::close(hold[1]);
        char ignored;
        (void)!::read(go[0], &ignored, 1);  // all start when the pipe closes
        SharedArea area;
        const auto byte = static_cast<char>(area.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize));
        (void)!::write(report[1], &byte, 1);
        (void)!::read(hold[0], &ignored, 1);  // keep it until all have tried
        ::_exit(0);
      }
      pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(report[1]);
    ::close(hold[0]);
    ::close(go[1]);
    int owners = 0;
    int refused = 0;
    for (int i = 0; i < kContenders; ++i) {
      char byte = -1;
      // Bytes arrive in any order, which is fine because only the totals count.
      ASSERT_EQ(::read(report[0], &byte, 1), 1);
      const auto status = static_cast<AreaStatus>(byte);
      owners += status == AreaStatus::kOk;
      refused += status == AreaStatus::kAlreadyExists;
    }
    ::close(report[0]);
    ::close(hold[1]);
    // Closing `hold` has released the children. Reaping them before the checks means a failed
    // assertion leaves none of them behind.
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(owners, 1) << "round " << round;
    ASSERT_EQ(refused, kContenders - 1) << "round " << round;
    ::shm_unlink(("/" + ns_ + rurivo::kFlagAreaName).c_str());
  }
}

}  // namespace

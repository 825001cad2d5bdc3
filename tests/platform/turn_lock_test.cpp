#include "platform/turn_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "rurivo/shared.h"
#include "test_support.h"

namespace {

using platform::TurnLock;
using platform::TurnStatus;
using namespace std::chrono_literals;

class TurnLockTest : public ::testing::Test {
 protected:
  TurnLockTest() : env_(rurivo::kRuntimeDirEnv, dir_.path().c_str()) {}
  std::string LockFile() const { return dir_.File("Varnik.turn"); }
  // A program that takes the turn as the documentation tells one that does
  // not use the library: an flock on the file, here in a child process.
  pid_t OutsiderHolding(std::chrono::milliseconds how_long) {
    const pid_t child = testing_support::HoldFlockInChild(LockFile(), how_long);
    EXPECT_GT(child, 0);
    return child;
  }
  testing_support::TempDir dir_;
  testing_support::ScopedEnv env_;
};

TEST_F(TurnLockTest, AnotherHolderKeepsItUntilItLetsGoOrDies) {
  TurnLock lock;
  // An outsider's flock is the turn too: time-out while it holds it, the
  // turn as soon as it ends.
  const pid_t outsider = OutsiderHolding(400ms);
  EXPECT_EQ(lock.Take("Varnik", 0), TurnStatus::kTimedOut);
  EXPECT_EQ(lock.Take("Varnik", 100), TurnStatus::kTimedOut);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.Take("Varnik", 10000), TurnStatus::kTaken);
  EXPECT_TRUE(lock.held());
  ::waitpid(outsider, nullptr, 0);
  // While held here, an outsider cannot have it.
  const int fd = ::open(LockFile().c_str(), O_RDWR);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  lock.Give();
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);

  // A holder killed in its turn gives it back with its death.
  const pid_t killed = OutsiderHolding(60s);
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  EXPECT_EQ(lock.Take("Varnik", 5000), TurnStatus::kTaken);
  lock.Give();
}

TEST_F(TurnLockTest, WithoutTheFolderOrWithAnOpenOneThereIsNoTurn) {
  TurnLock lock;
  EXPECT_EQ(lock.Take("Var/nik", 0), TurnStatus::kFailed);
  {
    const testing_support::ScopedEnv gone(rurivo::kRuntimeDirEnv, dir_.File("missing").c_str());
    EXPECT_EQ(lock.Take("Varnik", 0), TurnStatus::kNoFolder);
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0750), 0);
  EXPECT_EQ(lock.Take("Varnik", 0), TurnStatus::kUnsafeFolder);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
}

// Programs that ask again at once each time they give the turn back must
// not keep it among themselves: it goes round in the order it was asked
// for. Each of four processes takes it 150 times; the longest run of turns
// one process had in a row tells.
TEST_F(TurnLockTest, TheTurnGoesRoundInTheOrderAskedFor) {
  constexpr int kPrograms = 4;
  constexpr int kTurns = 150;
  int order[2];
  int start[2];
  ASSERT_EQ(::pipe(order), 0);
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kPrograms; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(order[0]);
      ::close(start[1]);
      // All four in line before the first turn: a program forked late would
      // otherwise find the others well ahead.
      char go = 0;
      (void)!::read(start[0], &go, 1);
      TurnLock lock;
      for (int i = 0; i < kTurns; ++i) {
        if (lock.Take("Varnik", 20000) != TurnStatus::kTaken) ::_exit(2);
        const char id = static_cast<char>('A' + p);
        (void)!::write(order[1], &id, 1);
        ::usleep(200);  // an exchange's worth of holding
        lock.Give();
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(order[1]);
  ::close(start[0]);
  ::close(start[1]);  // the go: every child reads the end of the pipe
  std::string taken;
  char chunk[256];
  for (ssize_t n; (n = ::read(order[0], chunk, sizeof chunk)) > 0;)
    taken.append(chunk, static_cast<std::size_t>(n));
  ::close(order[0]);
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program did not get its turns";
  }
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kPrograms * kTurns));
  // Only while all four are still in line does the order tell: once one has
  // had its last turn, the others may go on alone.
  std::size_t in_line = taken.size();
  for (int p = 0; p < kPrograms; ++p) {
    in_line = std::min(in_line, taken.rfind(static_cast<char>('A' + p)));
  }
  std::size_t longest = 0;
  for (std::size_t i = 0, run = 0; i < in_line; ++i) {
    run = i > 0 && taken[i] == taken[i - 1] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  // In order, a program has the turn once between any two of another's.
  EXPECT_LE(longest, 3u) << taken;
}

}  // namespace

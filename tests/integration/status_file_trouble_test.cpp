// The status file "Reqstatus.ini" cannot take a request's "AppStatus" = "0"
// (a full disk, a read-only disk, a folder or a FIFO at its place). The
// payment still goes through the shared areas, which need no disk, as long
// as no POS program can read an earlier customer's "1" as this one's: the
// agent takes the file away (removing needs no free space). Only where even
// that fails (a read-only disk) are requests refused. Either way the agent
// says so on standard error, where a headless agent's integrator looks (its
// log lies on the same failing disk).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "platform/shared_area.h"
#include "rurivo/shared.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;
using testing_support::Occurrences;
using testing_support::ReadFile;
using testing_support::WaitUntil;
using testing_support::WriteFile;

const char kCardRequest[] = "\\x02B0010ABCDEFGHIJ\\x03";
const char kGeneralRequest[] = "\\x02SC\\x1C\\x03";
const std::string kPreviousStatus = "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\n";

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class StatusFileTrouble : public AgentSystem {
 protected:
  void TearDown() override {
    AgentSystem::TearDown();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  // The terminal on COM3 with `script` after its answer to the probe.
  Process& Terminal(const std::string& script) {
    const std::string line = dir_.File("ttyCOM3");
    WriteRegistry({{3, line}});
    WriteSettings(3);
    return StartTerminal(line, "answer-probe \"@\"\n" + script);
  }

  // The install folder on a file system of its own, 64 KiB large; false
  // where this test may not mount one (not root, no tmpfs).
  bool InstallOnSmallDisk() {
    if (::geteuid() != 0) return false;
    if (::mount("tmpfs", install_.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return false;
    mounts_.push_back(install_);
    std::filesystem::create_directories(install_ + "/log");
    return true;
  }

  // Fills the install folder's file system to its last byte.
  void FillTheDisk() {
    std::ofstream filler(Install("filler"), std::ios::binary);
    const std::vector<char> block(4096, 'x');
    for (int i = 0; i < 100000 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i)
      filler.flush();
    ASSERT_EQ(::access(install_.c_str(), W_OK), 0);
    std::ofstream probe(Install("probe"), std::ios::binary);
    probe << std::string(4096, 'y');
    probe.flush();
    ASSERT_TRUE(probe.fail()) << "the disk still takes a block";
  }

  // The install folder read-only from now on (a bind mount of itself).
  bool MakeInstallReadOnly() {
    if (::geteuid() != 0) return false;
    if (::mount(install_.c_str(), install_.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts_.push_back(install_);
    return ::mount(nullptr, install_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

  std::string Flag() {
    testing_support::ScopedEnv ns("RURIVO_D1_NAMESPACE", ns_.c_str());
    platform::SharedAreaView view;
    if (view.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) != platform::ViewStatus::kOk) return "(none)";
    return std::string(1, static_cast<char>(view.data()[0]));
  }
  std::string Answer() {
    testing_support::ScopedEnv ns("RURIVO_D1_NAMESPACE", ns_.c_str());
    platform::SharedAreaView view;
    if (view.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize) != platform::ViewStatus::kOk) {
      return "(none)";
    }
    const char* text = reinterpret_cast<const char*>(view.data());
    return std::string(text, ::strnlen(text, rurivo::kAnswerAreaSize));
  }

  // The request goes to the terminal; until its answer no status key says
  // the last customer's "1"; then its answer is in the areas.
  void ExpectServedWithoutAnOldOne(Process& terminal, const char* request, const std::string& answer) {
    const RunResult sent = Pos({"--wait", "0", request}, 10s);
    ASSERT_EQ(sent.status, 0) << "the request was refused: " << sent.out << sent.err << agent_->Stderr();
    EXPECT_NE(StatusKey("AppStatus"), "1") << "the last customer's answer passes for this one's";
    ASSERT_TRUE(WaitUntil([&] { return Flag() == "1"; }, 10s)) << terminal.Stdout() << terminal.Stderr();
    EXPECT_EQ(Answer(), answer);
    EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
    EXPECT_EQ(Occurrences(agent_->Stderr(), "Reqstatus.ini"), 1u) << "said once: " << agent_->Stderr();
    // The integrator's status check says it too.
    const RunResult status = Pos({"--status"}, 10s);
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("agent=Reqstatus.ini cannot be written"), std::string::npos) << status.out;
  }

  std::vector<std::string> mounts_;
};

// The terminal is given time to show whether the status said "0" meanwhile.
const std::string kAnswersLate = "expect-frame\nexpect-silence 1000\nsend 06\nframe \"5678\"\nexpect 06\n";

TEST_F(StatusFileTrouble, FullDiskServesTheRequestWithoutTheOldStatus) {
  if (!InstallOnSmallDisk()) GTEST_SKIP() << "a small file system cannot be mounted here";
  Process& terminal = Terminal(kAnswersLate);
  StartAgent();
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  // The last customer's answer, as another program put it there (a file
  // of its own), and then the disk is full: the agent's new status needs a
  // new file.
  const std::string theirs = Install("Reqstatus.ini.theirs");
  WriteFile(theirs, kPreviousStatus);
  ASSERT_EQ(::rename(theirs.c_str(), Install("Reqstatus.ini").c_str()), 0);
  FillTheDisk();
  // A general request: its answer needs nothing but the areas (a card
  // answer also needs room for its result file).
  ExpectServedWithoutAnOldOne(terminal, kGeneralRequest, "5678");
}

// The agent's own status file takes a status no longer than it holds where
// it is, with no new file: a full disk changes nothing.
TEST_F(StatusFileTrouble, FullDiskStillTakesTheAgentsOwnStatus) {
  if (!InstallOnSmallDisk()) GTEST_SKIP() << "a small file system cannot be mounted here";
  Process& terminal = Terminal(kAnswersLate);
  StartAgent();
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  ASSERT_TRUE(WaitUntil([&] { return StatusKey("AppStatus") == "0"; }, 10s));
  // The last customer's answer in the agent's own file, then the disk is full.
  WriteFile(Install("Reqstatus.ini"), kPreviousStatus);
  FillTheDisk();
  const RunResult sent = Pos({"--wait", "0", kGeneralRequest}, 10s);
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err << agent_->Stderr();
  EXPECT_EQ(StatusKey("AppStatus"), "0");
  ASSERT_TRUE(WaitUntil([&] { return StatusKey("AppStatus") == "1"; }, 10s)) << agent_->Stderr();
  EXPECT_EQ(Answer(), "5678");
  EXPECT_EQ(StatusKey("CardStatus"), "1");
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(Occurrences(agent_->Stderr(), "Reqstatus.ini"), 0u) << agent_->Stderr();
}

TEST_F(StatusFileTrouble, FolderInItsPlaceServesTheRequest) {
  Process& terminal = Terminal(kAnswersLate);
  std::filesystem::create_directory(Install("Reqstatus.ini"));
  WriteFile(Install("CardData.txt"), "previous customer");
  StartAgent();
  ExpectServedWithoutAnOldOne(terminal, kCardRequest, "5678");
  EXPECT_EQ(ReadFile(Install("CardData.txt")), "5678");
  EXPECT_TRUE(IsDirectory(Install("Reqstatus.ini"))) << "what is no file is left alone";
}

TEST_F(StatusFileTrouble, FifoInItsPlaceServesTheRequest) {
  Process& terminal = Terminal(kAnswersLate);
  ASSERT_EQ(::mkfifo(Install("Reqstatus.ini").c_str(), 0600), 0);
  StartAgent();
  ExpectServedWithoutAnOldOne(terminal, kCardRequest, "5678");
  EXPECT_EQ(ReadFile(Install("CardData.txt")), "5678");
  EXPECT_TRUE(IsFifo(Install("Reqstatus.ini")));
}

// Where the old status can be neither overwritten nor taken away, the
// request is refused and reaches nothing; the refusal is said once.
TEST_F(StatusFileTrouble, ReadOnlyDiskRefusesAndSaysSo) {
  Process& terminal = Terminal("expect-silence 1500\n");
  WriteFile(Install("Reqstatus.ini"), kPreviousStatus);
  if (!MakeInstallReadOnly()) GTEST_SKIP() << "the install folder cannot be made read-only here";
  StartAgent();
  ASSERT_TRUE(agent_->running()) << agent_->Stderr();
  for (int i = 0; i < 2; ++i) {
    const RunResult pos = Pos({"--wait", "0", kCardRequest}, 10s);
    EXPECT_EQ(pos.status, 3) << "refused (the agent's -1): " << pos.out << pos.err;
  }
  EXPECT_EQ(terminal.Wait(10s), 0) << "nothing may reach the terminal: " << terminal.Stdout();
  EXPECT_EQ(ReadFile(Install("Reqstatus.ini")), kPreviousStatus);
  EXPECT_EQ(Occurrences(agent_->Stderr(), "Reqstatus.ini"), 1u) << agent_->Stderr();
  const RunResult status = Pos({"--status"}, 10s);
  EXPECT_NE(status.out.find("agent=Reqstatus.ini can be neither written nor removed"), std::string::npos)
      << status.out << status.err;
}

}  // namespace
}  // namespace integration

// The real agent against an unlucky or hostile installation: special files
// in the place of its settings and print file, a full disk under its status
// file, other users beside its card data, the leftovers of writers killed
// in the middle of a write, and a settings record that is not sound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "stores/settings_store.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;
using testing_support::Entries;
using testing_support::Occurrences;
using testing_support::ReadFile;
using testing_support::WriteFile;

const char kCardRequest[] = "\\x02B0010ABCDEFGHIJ\\x03";

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

gid_t GroupOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// A process id that no process has now.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

class HardenedFiles : public AgentSystem {
 protected:
  // The terminal on COM3 with `script` after its answer to the probe.
  Process& Terminal(const std::string& script) {
    const std::string line = dir_.File("ttyCOM3");
    WriteRegistry({{3, line}});
    WriteSettings(3);
    return StartTerminal(line, "answer-probe \"@\"\n" + script);
  }

  // The agent started through the shell with `prelude` run first (a limit,
  // a signal left ignored), waited for as StartAgent waits.
  Process& StartAgentAfter(const std::string& prelude) {
    auto p = std::make_unique<Process>();
    EXPECT_TRUE(p->Start({"/bin/sh", "-c", prelude + "; exec \"$0\" --headless", Program("agent/varnik")},
                         Env(), logs_, "varnik"));
    agent_ = p.get();
    processes_.push_back(std::move(p));
    const std::string socket = runtime_ + "/Varnik";
    for (int i = 0; i < 1000 && !std::filesystem::exists(socket) && agent_->running(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return *agent_;
  }

  bool WindowAnswers() const { return std::filesystem::exists(runtime_ + "/Varnik"); }

  // Every daily log of the install folder, in one text.
  std::string Logs() const {
    std::string text;
    for (const std::string& name : Entries(Install("log"))) text += ReadFile(Install("log/" + name));
    return text;
  }
};

// ---- Special files -----------------------------------------------------------

// A FIFO named lumocfg.ini is no settings file: the agent starts without
// waiting for a writer that never comes, and ends when it is told to.
TEST_F(HardenedFiles, FifoForTheSettingsFileDoesNotHoldUpTheStart) {
  ASSERT_EQ(::mkfifo(Install("lumocfg.ini").c_str(), 0600), 0);
  StartAgent();
  EXPECT_TRUE(WindowAnswers()) << "the agent never came up: " << agent_->Stderr();
  EXPECT_EQ(agent_->Stop(5s), 0) << agent_->Stderr();
}

// A FIFO at printdata.txt is no print file: operation 2 sends nothing, the
// main thread goes on, and the termination signal is still heard.
TEST_F(HardenedFiles, FifoForThePrintFileSendsNothingAndHoldsNothing) {
  Process& terminal = Terminal("expect-silence 1500\n");
  ASSERT_EQ(::mkfifo(Install("printdata.txt").c_str(), 0600), 0);
  StartAgent();
  const RunResult print = Pos({"--sp", "2", "--wparam", "10"}, 10s);
  EXPECT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(Pos({"--sp", "5"}, 10s).status, 0) << "the agent still serves";
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  EXPECT_EQ(agent_->Stop(5s), 0) << "the agent must end on SIGTERM";
}

// A print file that opens but cannot be read (here the agent's own memory
// at offset 0, which reads with EIO) sends nothing, rather than as many
// zero bytes as were asked for.
TEST_F(HardenedFiles, PrintFileThatCannotBeReadSendsNothing) {
  if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
  Process& terminal = Terminal("expect-silence 1500\n");
  std::filesystem::create_symlink("/proc/self/mem", Install("printdata.txt"));
  StartAgent();
  const RunResult print = Pos({"--sp", "2", "--wparam", "10"}, 10s);
  EXPECT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(terminal.Wait(10s), 0) << "nothing may reach the terminal: " << terminal.Stderr();
}

// ---- A full disk ---------------------------------------------------------------

// The agent's files cannot grow past 4,096 bytes (dash counts "ulimit -f"
// in blocks of 512), and the status file is already larger: no new copy of
// it can be written, exactly as on a full disk, while the log and the
// result files still can. The status file says the last customer's answer
// ("AppStatus" and "CardStatus" "1") and CardData.txt holds it. The
// request still goes: the old status file is removed, so that its "1" never
// passes for this request's, and the answer comes through the areas; the
// small status file written for the answer fits again.
TEST_F(HardenedFiles, FullDiskServesRequestsWithoutThePreviousStatus) {
  const std::string previous_status =
      "; " + std::string(8000, '=') + "\r\n[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\n";
  WriteFile(Install("Reqstatus.ini"), previous_status);
  WriteFile(Install("CardData.txt"), "previous customer");
  Process& terminal = Terminal("expect-frame\nexpect-silence 500\nsend 06\nframe \"5678\"\nexpect 06\n");
  StartAgentAfter("trap '' XFSZ; ulimit -f 8");
  ASSERT_TRUE(WindowAnswers()) << agent_->Stderr();

  const RunResult sent = Pos({"--wait", "0", kCardRequest}, 10s);
  EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
  EXPECT_FALSE(std::filesystem::exists(Install("Reqstatus.ini"))) << "the previous answer's status is left";
  ASSERT_TRUE(terminal.WaitForOutput("term silent for 500 ms", 10s))
      << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();
  EXPECT_EQ(StatusKey("AppStatus"), "1");
  EXPECT_EQ(StatusKey("CardStatus"), "1");
  EXPECT_EQ(ReadFile(Install("CardData.txt")), "5678");
  const std::string logs = Logs();
  EXPECT_EQ(Occurrences(logs, "Reqstatus.ini: \"AppStatus\" = \"0\" not written"), 1u) << logs;
  EXPECT_EQ(Occurrences(logs, "requests are served through the shared areas alone"), 1u) << logs;
  // Headless, standard error says it as well (the log may lie on the same
  // failing disk).
  EXPECT_EQ(Occurrences(agent_->Stderr(), "Reqstatus.ini"), 1u) << agent_->Stderr();
}

// ---- Other users and leftovers -------------------------------------------------

struct PrivacyCase {
  const char* name;
  mode_t folders;  // the install folder and its log folder
  mode_t files;    // what the result and the log get
};

class PrivateFiles : public HardenedFiles, public ::testing::WithParamInterface<PrivacyCase> {};

// Writers killed in the middle of a write left temporaries with card data:
// the agent removes those of ended writers at start-up (and says so), and
// keeps one whose writer runs. What it writes itself, the card result and
// the log, only its owner may read; in a folder shared with its group (the
// package's scheme), the group too.
TEST_P(PrivateFiles, LeftoversGoAndCardDataStaysWithItsOwner) {
  const PrivacyCase& c = GetParam();
  ASSERT_EQ(::chmod(install_.c_str(), c.folders), 0);
  ASSERT_EQ(::chmod(Install("log").c_str(), c.folders), 0);
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(::getpid());
  WriteFile(Install("CardData.txt.tmp." + ended + ".3"), "4512 3456 7890 1234");
  WriteFile(Install("Reqstatus.ini.tmp." + ended + ".0"), "[LUMOCHK]\r\nAppStatus=1\r\n");
  WriteFile(Install("CardData.txt.tmp." + running + ".1"), "being written");
  WriteFile(Install("CardData.txt"), "previous customer");
  ::chmod(Install("CardData.txt").c_str(), 0644);

  Process& terminal = Terminal("expect-frame\nsend 06\nframe \"4512\"\nexpect 06\n");
  StartAgent();
  const RunResult pos = Pos({"--format", "plain", "--wait", "20", kCardRequest});
  EXPECT_EQ(pos.status, 0) << pos.out << pos.err;
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stderr();

  for (const std::string& name : Entries(install_)) {
    EXPECT_EQ(name.find(".tmp." + ended), std::string::npos) << name << " was left";
  }
  EXPECT_TRUE(std::filesystem::exists(Install("CardData.txt.tmp." + running + ".1")));
  EXPECT_EQ(ReadFile(Install("CardData.txt")), "4512");
  EXPECT_EQ(ModeOf(Install("CardData.txt")), c.files);
  EXPECT_EQ(GroupOf(Install("CardData.txt")), GroupOf(install_));
  const std::vector<std::string> logs = Entries(Install("log"));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(ModeOf(Install("log/" + logs[0])), c.files);
  EXPECT_EQ(Occurrences(Logs(), "removed 2 temporary files"), 1u) << Logs();
}

INSTANTIATE_TEST_SUITE_P(Folders, PrivateFiles,
                         ::testing::Values(PrivacyCase{"Ordinary", 0755, 0600},
                                           PrivacyCase{"SharedWithTheGroup", 02775, 0660}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A settings record that is not sound ------------------------------------

struct RecordCase {
  const char* name;
  std::string bytes;
  std::optional<varnik::SettingsField> field;  // nothing: a sound record, nothing said
};

class UnsoundSettings : public HardenedFiles, public ::testing::WithParamInterface<RecordCase> {};

// The agent says once, in a box and in the log, which field of the record
// is wrong, instead of running as if no port had been set; of a record it
// reads without trouble it says nothing.
TEST_P(UnsoundSettings, AreSaidOnceNamingTheField) {
  const RecordCase& c = GetParam();
  WriteFile(Install("lumocfg.ini"), c.bytes);
  StartAgent();
  ASSERT_TRUE(WindowAnswers()) << agent_->Stderr();
  EXPECT_EQ(agent_->Stop(5s), 0);
  const std::string logs = Logs();
  if (!c.field) {
    EXPECT_EQ(Occurrences(logs, "lumocfg.ini"), 0u) << logs;
    return;
  }
  std::string line = varnik::UnusableRecordMessage(*c.field);
  for (char& ch : line) {
    if (ch == '\n') ch = ' ';
  }
  EXPECT_EQ(Occurrences(logs, line), 1u) << logs;
  // The box, on standard error without a display (in UTF-8 there).
  EXPECT_EQ(Occurrences(agent_->Stderr(), "lumocfg.ini"), 1u) << agent_->Stderr();
}

std::string SoundRecord() {
  return "03115200" + std::string("127.0.0.1") + std::string(11, ' ') + "000000" + "127.0.0.1" +
         std::string(11, ' ') + "000009" + "CAT0000001" + std::string(48, ' ');
}

// The sound record with `bytes` at `offset`.
std::string WithBytes(std::size_t offset, const std::string& bytes) {
  return SoundRecord().replace(offset, bytes.size(), bytes);
}

std::string BinaryRecord() {
  std::string bytes(118, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 151 + 7) & 0xFF);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnsoundSettings,
    ::testing::Values(
        RecordCase{"Sound", SoundRecord(), std::nullopt},
        RecordCase{"Empty", "", varnik::SettingsField::kPort},
        RecordCase{"Binary", BinaryRecord(), varnik::SettingsField::kPort},
        RecordCase{"CutAfterTheVanAddress", SoundRecord().substr(0, 30), varnik::SettingsField::kVanPort},
        RecordCase{"TabInTheCatId", WithBytes(60, "CAT\t000001"), varnik::SettingsField::kCatId},
        // The hidden Version, which the agent reads without trouble.
        RecordCase{"TabInTheVersion", WithBytes(106, "V\t1"), std::nullopt},
        RecordCase{"CutInsideTheVersion", SoundRecord().substr(0, 110), std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace integration

// The varnik-pos command line run as a process against a fake agent.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "area_owner.h"
#include "fake_agent.h"
#include "platform/profile_file.h"
#include "pos_fixture.h"

extern char** environ;

namespace {

using testing_support::FakeAgent;
using testing_support::PacketOf;
using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct PosRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs varnik-pos with `args`, in this process's environment; kills it if it
// takes longer than `limit`.
PosRun RunPos(const std::vector<std::string>& args,
              std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  std::vector<char*> argv;
  std::string program = VARNIK_POS_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  int err[2];
  PosRun run;
  if (::pipe(out) != 0 || ::pipe(err) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class PosCliTest : public testing_support::AgentLikeFixture {
 protected:
  PosCliTest() {
    answer_text_ = "B0010OK";
    answer_after_ = std::chrono::milliseconds(150);
  }
};

TEST_F(PosCliTest, RequestIsSentAnsweredPrintedAndTaken) {
  answer_text_ =
      "B0010\x1C"
      "1234";
  const PosRun run = RunPos({"--format=hex", "\\x02B0010ABCDEFGHIJ\\x03"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "42303031301C31323334\n");
  const std::vector<FakeAgent::Packet> packets = agent_.packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], PacketOf(0x004A, 17, 0, 0,
                                 B("\x02"
                                   "B0010ABCDEFGHIJ\x03")));
  EXPECT_EQ(packets[1], PacketOf(0x0464, 0, 5, 0, {}));
  EXPECT_EQ(FlagText(), "0");
}

TEST_F(PosCliTest, AnswerIsShownForPeopleAndForScripts) {
  answer_text_ = "I0003\xB0\xA1\x1C\\";  // a CP949 syllable, FS, backslash
  const PosRun text = RunPos({"--hex", "02 49 30 30 30 31 41 03"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out,
            "result: 0\n"
            "answer (9 bytes): I0003\xEA\xB0\x80\\x1C\\\\\n"
            "hex: 4930303033B0A11C5C\n");
  const PosRun plain = RunPos({"--format", "plain", "--hex", "0249303030314103"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, "I0003\\xB0\\xA1\\x1C\\\\\n");
  EXPECT_EQ(agent_.packets()[0], PacketOf(0x004A, 8, 0, 0, B("\x02I0001A\x03")));
}

TEST_F(PosCliTest, TypedTextIsSentAsCp949) {
  // A syllable typed in UTF-8 goes to the agent as its CP949 bytes B0 A1.
  const PosRun run = RunPos({"--wait", "0", "--wparam", "99", "\\x02I\xEA\xB0\x80\\r\\x03"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "result: 0\n");
  ASSERT_EQ(agent_.packets().size(), 1u);  // no wait, so no acknowledgement
  EXPECT_EQ(agent_.packets()[0], PacketOf(0x004A, 99, 0, 0, {0x02, 'I', 0xB0, 0xA1, '\r', 0x03}));
}

TEST_F(PosCliTest, ControlMessagesAndCommands) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Bytes> packets;
  };
  const std::vector<Case> cases = {
      {{"--sp", "4"}, {PacketOf(0x0464, 0, 4, 0, {})}},
      {{"--sp", "2", "--wparam", "120"}, {PacketOf(0x0464, 120, 2, 0, {})}},
      {{"--sp", "7"}, {PacketOf(0x0464, 0, 7, 0, {})}},
      {{"--command", "1000"}, {PacketOf(0x0111, 1000, 0, 0, {})}},
      {{"--command=32771"}, {PacketOf(0x0111, 32771, 0, 0, {})}},
  };
  for (const Case& c : cases) {
    const std::size_t before = agent_.packets().size();
    const PosRun run = RunPos(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args[0] << ": " << run.err;
    const auto packets = agent_.packets();
    ASSERT_EQ(packets.size(), before + c.packets.size()) << c.args[0];
    EXPECT_EQ(Bytes(packets.back()), c.packets.back()) << c.args[0];
  }
}

// The agent sets the flag to "0" before it replies to a frame operation, so
// an earlier answer nobody took is no reason to send operation 5 first (it
// would purge the terminal's input).
TEST_F(PosCliTest, FrameOperationsWaitForTheirOwnAnswer) {
  struct Case {
    std::string operation;
    std::string answer;
  };
  const std::vector<Case> cases = {{"0", "M0004card"}, {"1", "S0004sign"}};
  for (const Case& c : cases) {
    LeaveUntakenAnswer("EARLIER");
    answer_text_ = c.answer;
    const std::size_t before = agent_.packets().size();
    const PosRun run = RunPos({"--format=plain", "--sp", c.operation});
    JoinAnswers();
    ASSERT_EQ(run.exit_code, 0) << c.operation << ": " << run.err;
    EXPECT_EQ(run.out, c.answer + "\n") << c.operation;
    const auto packets = agent_.packets();
    ASSERT_EQ(packets.size(), before + 2) << c.operation;
    EXPECT_EQ(packets[before], PacketOf(0x0464, 6, std::stoll(c.operation), 0, {})) << c.operation;
    EXPECT_EQ(packets[before + 1], PacketOf(0x0464, 0, 5, 0, {})) << c.operation;
    EXPECT_EQ(FlagText(), "0") << c.operation;
  }
}

// A message that gets no answer is handed over and nothing more: an earlier
// answer left in the areas is neither shown as its answer nor taken.
TEST_F(PosCliTest, MessagesWithoutAnAnswerNeverShowAnEarlierOne) {
  struct Case {
    std::vector<std::string> args;
    std::string what;  // as the note names it
  };
  const std::vector<Case> cases = {
      {{"\\x02F0000\\x03"}, "a cancel"},
      {{"\\x02C1\\x03"}, "a cancel"},
      {{"\\x02D1000\\x03"}, "a direct command"},
      {{"--hex", "1B40"}, "a request without STX and ETX"},
      {{"\\x02I0001A"}, "a request without STX and ETX"},
      {{"--sp", "3"}, "WM_SP_MSG 3"},
      {{"--sp", "4"}, "WM_SP_MSG 4"},
      {{"--command", "1000"}, "WM_COMMAND"},
  };
  for (const Case& c : cases) {
    LeaveUntakenAnswer("EARLIER");
    const std::size_t before = agent_.packets().size();
    const auto start = std::chrono::steady_clock::now();
    const PosRun run = RunPos(c.args);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(run.exit_code, 0) << c.args[0] << ": " << run.err;
    EXPECT_EQ(run.out, "result: 0\nanswer: none (" + c.what + " gets no answer)\n") << c.args[0];
    EXPECT_EQ(run.err, "") << c.args[0];
    EXPECT_EQ(agent_.packets().size(), before + 1) << c.args[0] << ": no operation 5";
    EXPECT_EQ(FlagText(), "1") << c.args[0];
    EXPECT_EQ(AreaAnswer(), "EARLIER") << c.args[0];
    EXPECT_LT(took, std::chrono::seconds(5)) << c.args[0] << ": nothing is waited for";
  }

  // Asked to wait, it says why it does not; scripts get no answer line.
  LeaveUntakenAnswer("EARLIER");
  const PosRun run = RunPos({"--wait", "10", "--format=plain", "\\x02F0000\\x03"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "varnik-pos: --wait ignored: a cancel gets no answer\n");
  EXPECT_EQ(FlagText(), "1");
}

TEST_F(PosCliTest, NoAckLeavesTheAnswerInPlace) {
  const PosRun run = RunPos({"--no-ack", "--format=plain", "\\x02B0010\\x03"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "B0010OK\n");
  EXPECT_EQ(agent_.packets().size(), 1u);
  EXPECT_EQ(FlagText(), "1");
}

TEST_F(PosCliTest, FailuresHaveTheirOwnExitCodes) {
  answer_after_ = std::chrono::milliseconds(-1);
  const std::string too_long(3999, 'x');
  PosRun run = RunPos({too_long});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("3998"), std::string::npos) << run.err;
  EXPECT_EQ(agent_.connections(), 0);

  result_ = -1;
  run = RunPos({"\\x02B0010\\x03"});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
  result_ = 0;

  run = RunPos({"--wait", "0.3", "\\x02B0010\\x03"});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_NE(run.err.find("no answer"), std::string::npos) << run.err;
  ASSERT_EQ(agent_.packets().size(), 3u);                         // no acknowledgement without an answer,
  EXPECT_EQ(agent_.packets()[2], PacketOf(0x0464, 0, 4, 0, {}));  // but a cancel

  ReleaseAreas();
  run = RunPos({"--wait", "0.2", "\\x02B0010\\x03"});
  EXPECT_EQ(run.exit_code, 6);
  EXPECT_NE(run.err.find("MemMapInt"), std::string::npos) << run.err;

  CreateAreas();
  answer_after_ = std::chrono::milliseconds(50);
  answer_taken_result_ = -1;  // the answer is shown all the same
  run = RunPos({"--format=plain", "\\x02B0010\\x03"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(run.out, "B0010OK\n");
  EXPECT_NE(run.err.find("acknowledging the answer"), std::string::npos) << run.err;
  answer_taken_result_ = 0;

  agent_.SetReply(FakeAgent::Reply::kNone);
  run = RunPos({"--reply-timeout", "200", "--sp", "5"});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_NE(run.err.find("timed out"), std::string::npos) << run.err;

  agent_.SetReply(FakeAgent::Reply::kClose);
  run = RunPos({"--sp", "5"});
  EXPECT_EQ(run.exit_code, 5) << run.err;
}

using testing_support::PosFixture;

TEST_F(PosFixture, NoAgentExitsWithNotFound) {
  const PosRun run = RunPos({"\\x02B0010\\x03"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("not running"), std::string::npos) << run.err;
}

TEST_F(PosCliTest, StatusShowsTheKeysAndTheFlag) {
  const std::string file = install_.File("Reqstatus.ini");
  ASSERT_TRUE(platform::WriteProfileString(file, "LUMOCHK", "AppStatus", "1"));
  ASSERT_TRUE(platform::WriteProfileString(file, "LUMOCHK", "CardStatus", "2"));
  SetFlag('2');
  PosRun run = RunPos({"--status"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "AppStatus=1\nCardStatus=2\nSignStatus=\nflag=2\n");
  EXPECT_TRUE(agent_.packets().empty());

  ReleaseAreas();
  run = RunPos({"--status"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "AppStatus=1\nCardStatus=2\nSignStatus=\nflag=-\n");

  testing_support::AreaOwnerProcess owner('1', "EARLIER");
  ASSERT_TRUE(owner.created());
  run = RunPos({"--status"});
  EXPECT_EQ(run.out, "AppStatus=1\nCardStatus=2\nSignStatus=\nflag=1\n") << run.err;
  owner.Kill();  // its areas stay, holding its last flag
  run = RunPos({"--status"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "AppStatus=1\nCardStatus=2\nSignStatus=\nflag=- (agent not running)\n");
}

TEST_F(PosCliTest, AreasLeftByAKilledAgentGiveNoAnswer) {
  ReleaseAreas();
  testing_support::AreaOwnerProcess owner('1', "EARLIER");
  ASSERT_TRUE(owner.created());
  owner.Kill();
  const auto start = std::chrono::steady_clock::now();
  const PosRun run = RunPos({"--format=plain", "\\x02B0010\\x03"});
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("agent not running"), std::string::npos) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "not waited out";
  EXPECT_EQ(agent_.packets().size(), 1u) << "no operation 5";
}

TEST(PosCliUsage, MistakesAreUsageErrors) {
  const std::vector<std::vector<std::string>> mistakes = {
      {},
      {"\\q"},
      {"\\x0"},
      {"--hex", "0"},
      {"--sp"},
      {"--sp", "x"},
      {"--sp", "2"},
      {"--command", "70000"},
      {"--wait", "-1", "x"},
      {"--format", "json", "x"},
      {"--bogus"},
      {"a", "b"},
      {"--sp", "1", "--command", "1000"},
      {"--status", "x"},
      {"--command", "1000", "--wparam", "5"},
  };
  for (const auto& args : mistakes) {
    const PosRun run = RunPos(args);
    EXPECT_EQ(run.exit_code, 1) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(run.err.find("--help"), std::string::npos);
  }
  const PosRun help = RunPos({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

}  // namespace

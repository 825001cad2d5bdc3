// The whole exchanges among other programs: the turn, the refusal keys, the
// caller's limit for the agent's reply, and the connection kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_agent.h"
#include "platform/profile_file.h"
#include "pos_fixture.h"
#include "varnik_pos.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeAgent;
using testing_support::PacketOf;
using Bytes = std::vector<std::uint8_t>;

const std::string kCard =
    "\x02"
    "B0010ABCDEFGHIJ\x03";
const std::string kGeneral = "\x02I0001A\x03";

class PosTurnTest : public testing_support::AgentLikeFixture {
 protected:
  int Request(const std::string& bytes, int timeout_ms, std::string* answer = nullptr) {
    char out[VARNIK_POS_ANSWER_AREA_SIZE + 1];
    const int got = varnik_pos_request(bytes.data(), bytes.size(), timeout_ms, out, sizeof out);
    if (answer != nullptr) *answer = out;
    return got;
  }
  // Another program's turn, taken as one that does not use the library
  // takes it: an flock on the turn's file, in a process of its own, for
  // `held`.
  pid_t OtherProgramHoldsTheTurn(std::chrono::milliseconds held) {
    const pid_t child = testing_support::HoldFlockInChild(runtime_.File("Varnik.turn"), held);
    EXPECT_GT(child, 0);
    return child;
  }
  void WriteKey(const char* key, const char* value) {
    ASSERT_TRUE(platform::WriteProfileString(install_.File("Reqstatus.ini"), "LUMOCHK", key, value));
  }
  std::string Key(const char* key) {
    char value[16] = {};
    varnik_pos_read_status(key, value, sizeof value);
    return value;
  }
};

TEST_F(PosTurnTest, AnExchangeWaitsForAnotherProgramsTurnWithinItsLimit) {
  pid_t other = OtherProgramHoldsTheTurn(600ms);
  EXPECT_EQ(Request(kCard, 150), VARNIK_POS_EBUSY);
  EXPECT_TRUE(agent_.packets().empty()) << "nothing is sent without the turn";
  // A cancel is no exchange: it goes at once, to end the one under way.
  EXPECT_EQ(Request("\x02"
                    "F0000\x03",
                    150),
            VARNIK_POS_NO_ANSWER);
  EXPECT_EQ(varnik_pos_exchange(VARNIK_POS_WM_SP_MSG, 0, VARNIK_POS_SP_CANCEL, nullptr, 0, 0, 1000, 150,
                                nullptr, nullptr, 0),
            VARNIK_POS_NO_ANSWER);
  EXPECT_EQ(agent_.packets().size(), 2u);
  std::string answer;
  EXPECT_EQ(Request(kCard, 10000, &answer), 10) << "the turn once the other gave it back";
  EXPECT_EQ(answer, "NEW ANSWER");
  ::waitpid(other, nullptr, 0);

  // The turn of a program that was killed is free again.
  other = OtherProgramHoldsTheTurn(60s);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  JoinAnswers();
  EXPECT_EQ(Request(kCard, 5000), 10);
}

TEST_F(PosTurnTest, AProgramTakesTheTurnAroundItsOwnExchange) {
  ASSERT_EQ(varnik_pos_take_turn(1000), VARNIK_POS_OK);
  // Held by this thread: the whole exchanges inside take it again.
  EXPECT_EQ(Request(kCard, 5000), 10);
  std::thread other_thread([] { EXPECT_EQ(varnik_pos_take_turn(100), VARNIK_POS_EBUSY); });
  other_thread.join();
  // Another program cannot have it either.
  const std::string path = runtime_.File("Varnik.turn");
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(varnik_pos_give_turn(), VARNIK_POS_OK);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  EXPECT_EQ(varnik_pos_give_turn(), VARNIK_POS_EINVAL) << "given back once only";

  const testing_support::ScopedEnv gone(rurivo::kRuntimeDirEnv, runtime_.File("missing").c_str());
  EXPECT_EQ(varnik_pos_take_turn(100), VARNIK_POS_ENOTFOUND);
}

// A refusal leaves the flag as it is: the status keys end the wait.
TEST_F(PosTurnTest, TheRefusalKeysEndTheWait) {
  answer_after_ = -1ms;  // the terminal never answers
  struct Case {
    const char* name;
    std::string request;
    const char* key;  // written "2" by the "agent" while the request waits
  };
  const std::vector<Case> cases = {
      {"card_refused", kCard, "CardStatus"},
      {"card_cancelled", kCard, "AppStatus"},
      {"general_refused", kGeneral, "AppStatus"},
      {"signature_refused", "\x02G0001\x03", "SignStatus"},
  };
  for (const Case& c : cases) {
    WriteKey("AppStatus", "0");
    WriteKey("CardStatus", "1");
    WriteKey("SignStatus", "1");
    std::thread terminal([&] {
      std::this_thread::sleep_for(100ms);
      WriteKey(c.key, "2");
    });
    const std::size_t before = agent_.packets().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Request(c.request, 20000), VARNIK_POS_ETERMREFUSED) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name;
    terminal.join();
    EXPECT_EQ(agent_.packets().size(), before + 1) << c.name << ": neither operation 5 nor a cancel";
  }
}

// "CardStatus" keeps an earlier request's "2": it is reset before the
// request goes, and no refusal of this one.
TEST_F(PosTurnTest, AnEarlierRefusalIsResetAndNotTakenForThisRequests) {
  WriteKey("CardStatus", "2");
  WriteKey("AppStatus", "0");
  answer_after_ = 200ms;
  std::string answer;
  EXPECT_EQ(Request(kCard, 5000, &answer), 10);
  EXPECT_EQ(answer, "NEW ANSWER");
  EXPECT_EQ(Key("CardStatus"), "0");
}

// The agent's main thread may be held for many seconds by a network
// exchange: the reply is waited for as long as the caller allows, and no
// longer.
TEST_F(PosTurnTest, TheAgentsReplyIsWaitedForAsLongAsTheCallerAllows) {
  agent_.SetHandler([this](const FakeAgent::Packet& p) {
    if (p.size() > rurivo::kPacketHeaderBytes) std::this_thread::sleep_for(5500ms);
    if (p.size() > rurivo::kPacketHeaderBytes) SetFlag('0');
    if (p.size() > rurivo::kPacketHeaderBytes) {
      StoreAnswer("LATE BUT OURS");
      SetFlag('1');
    }
    return std::int64_t{0};
  });
  std::string answer;
  EXPECT_EQ(Request(kCard, 15000, &answer), 13);
  EXPECT_EQ(answer, "LATE BUT OURS");

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Request(kCard, 300), VARNIK_POS_ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(PosTurnTest, OneConnectionServesTheProgramsMessages) {
  for (int i = 0; i < 3; ++i) {
    JoinAnswers();
    EXPECT_EQ(Request(kCard, 5000), 10);
  }
  EXPECT_EQ(agent_.packets().size(), 6u);
  EXPECT_EQ(agent_.connections(), 1);

  // A connection the agent closed is made anew, and the message goes.
  agent_.SetReply(FakeAgent::Reply::kClose);
  EXPECT_EQ(varnik_pos_sp_msg(0, 3, 1000, nullptr), VARNIK_POS_EIO);
  agent_.SetReply(FakeAgent::Reply::kResult);
  EXPECT_EQ(varnik_pos_sp_msg(0, 3, 1000, nullptr), VARNIK_POS_OK);
  EXPECT_EQ(agent_.connections(), 3) << "closed without a reply: once more on a new connection, then a third";
}

}  // namespace

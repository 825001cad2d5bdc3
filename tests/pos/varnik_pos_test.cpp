#include "varnik_pos.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "area_owner.h"
#include "fake_agent.h"
#include "platform/profile_file.h"
#include "pos_fixture.h"

extern "C" int c_side_find_agent(void);
extern "C" int c_side_constants_agree(void);
extern "C" int c_side_tells_requests_apart(void);

namespace {

using testing_support::FakeAgent;
using testing_support::PacketOf;
using testing_support::PosFixture;
using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

class PosSenderTest : public PosFixture {
 protected:
  FakeAgent agent_{runtime_.path()};
};

struct SendCase {
  const char* name;
  std::function<int(std::int64_t*)> send;
  Bytes packet;
};

// The packet layout written out by hand once, so the helper PacketOf is
// itself checked.
TEST_F(PosSenderTest, PacketLayoutIsTheFixedOne) {
  std::int64_t result = 99;
  ASSERT_EQ(varnik_pos_send_message(0x1234, 0x0102030405060708ull, -2, 1000, &result), VARNIK_POS_OK);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(agent_.packets().size(), 1u);
  const Bytes expected = {0x34, 0x12, 0,    0,    0,    0,    0,    0,     // message, reserved
                          0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // wParam
                          0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // lParam -2
                          0,    0,    0,    0,    0,    0,    0,    0,     // dwData
                          0,    0,    0,    0};                            // cbData
  EXPECT_EQ(agent_.packets()[0], expected);
  EXPECT_EQ(PacketOf(0x1234, 0x0102030405060708ull, -2, 0, {}), expected);
}

TEST_F(PosSenderTest, EachMessageGoesAsItsPacket) {
  const Bytes card_frame =
      B("\x02"
        "B0010ABCDEFGHIJ\x03");
  const std::vector<SendCase> cases = {
      {"copydata_as_tarvox_sends_it",
       [&](std::int64_t* r) {
         return varnik_pos_copy_data(card_frame.size(), 0, card_frame.data(), card_frame.size(), 1000, r);
       },
       PacketOf(0x004A, 17, 0, 0, card_frame)},
      {"copydata_with_dwdata",
       [](std::int64_t* r) { return varnik_pos_copy_data(3, 0xABCDEF, "\x06\x00\x15", 3, 1000, r); },
       PacketOf(0x004A, 3, 0, 0xABCDEF, {0x06, 0x00, 0x15})},
      {"copydata_empty", [](std::int64_t* r) { return varnik_pos_copy_data(0, 0, nullptr, 0, 1000, r); },
       PacketOf(0x004A, 0, 0, 0, {})},
      {"sp_msg_card_frame",
       [](std::int64_t* r) { return varnik_pos_sp_msg(6, VARNIK_POS_SP_CARD_FRAME, 1000, r); },
       PacketOf(0x0464, 6, 0, 0, {})},
      {"sp_msg_answer_taken",
       [](std::int64_t* r) { return varnik_pos_sp_msg(0, VARNIK_POS_SP_ANSWER_TAKEN, 1000, r); },
       PacketOf(0x0464, 0, 5, 0, {})},
      {"command_port_init", [](std::int64_t* r) { return varnik_pos_command(1000, 1000, r); },
       PacketOf(0x0111, 1000, 0, 0, {})},
  };
  for (const SendCase& c : cases) {
    std::int64_t result = 99;
    const std::size_t before = agent_.packets().size();
    ASSERT_EQ(c.send(&result), VARNIK_POS_OK) << c.name;
    EXPECT_EQ(result, 0) << c.name;
    ASSERT_EQ(agent_.packets().size(), before + 1) << c.name;
    EXPECT_EQ(agent_.packets().back(), c.packet) << c.name;
  }
}

TEST_F(PosSenderTest, ResultsComeBackAndMinusOneIsARefusal) {
  std::int64_t next = 0;
  agent_.SetHandler([&](const FakeAgent::Packet&) { return next; });
  std::int64_t result = 0;
  next = 0x123456789A;
  EXPECT_EQ(varnik_pos_sp_msg(0, 3, 1000, &result), VARNIK_POS_OK);
  EXPECT_EQ(result, 0x123456789A);
  next = -1;
  EXPECT_EQ(varnik_pos_sp_msg(0, 3, 1000, &result), VARNIK_POS_EREFUSED);
  EXPECT_EQ(result, -1);
  next = -7;  // only -1 means refused
  EXPECT_EQ(varnik_pos_sp_msg(0, 3, 1000, nullptr), VARNIK_POS_OK);
}

TEST_F(PosSenderTest, RequestsOver3998BytesAreRefusedBeforeSending) {
  const Bytes largest(VARNIK_POS_MAX_REQUEST, 'x');
  ASSERT_EQ(varnik_pos_copy_data(largest.size(), 0, largest.data(), largest.size(), 1000, nullptr),
            VARNIK_POS_OK);
  ASSERT_EQ(agent_.packets().size(), 1u);
  EXPECT_EQ(agent_.packets()[0], PacketOf(0x004A, 3998, 0, 0, largest));

  const Bytes too_long(VARNIK_POS_MAX_REQUEST + 1, 'x');
  EXPECT_EQ(varnik_pos_copy_data(too_long.size(), 0, too_long.data(), too_long.size(), 1000, nullptr),
            VARNIK_POS_ETOOLONG);
  EXPECT_EQ(agent_.packets().size(), 1u);
  EXPECT_EQ(agent_.connections(), 1);  // not even a connection for it

  EXPECT_EQ(varnik_pos_copy_data(1, 0, nullptr, 1, 1000, nullptr), VARNIK_POS_EINVAL);
  EXPECT_EQ(varnik_pos_command(0x10000, 1000, nullptr), VARNIK_POS_EINVAL);
}

TEST_F(PosSenderTest, SilenceTimesOutAndBrokenRepliesAreIoErrors) {
  agent_.SetReply(FakeAgent::Reply::kNone);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(varnik_pos_sp_msg(0, 5, 200, nullptr), VARNIK_POS_ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_EQ(agent_.packets().size(), 1u);  // it was sent, only not answered

  agent_.SetReply(FakeAgent::Reply::kClose);
  EXPECT_EQ(varnik_pos_sp_msg(0, 5, 1000, nullptr), VARNIK_POS_EIO);
  agent_.SetReply(FakeAgent::Reply::kShort);
  EXPECT_EQ(varnik_pos_sp_msg(0, 5, 1000, nullptr), VARNIK_POS_EIO);
}

TEST_F(PosFixture, NoAgentIsNotFound) {
  EXPECT_EQ(varnik_pos_find_agent(), VARNIK_POS_ENOTFOUND);
  EXPECT_EQ(varnik_pos_sp_msg(0, 5, 1000, nullptr), VARNIK_POS_ENOTFOUND);

  // A socket file left by a dead agent: nobody listens.
  const std::string path = runtime_.File("Varnik");
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_EQ(varnik_pos_find_agent(), VARNIK_POS_ENOTFOUND);
  EXPECT_EQ(varnik_pos_copy_data(1, 0, "x", 1, 1000, nullptr), VARNIK_POS_ENOTFOUND);
  ::unlink(path.c_str());

  {
    FakeAgent agent(runtime_.path());
    EXPECT_EQ(varnik_pos_find_agent(), VARNIK_POS_OK);
    EXPECT_EQ(c_side_find_agent(), VARNIK_POS_OK);
  }

  const testing_support::ScopedEnv gone(rurivo::kRuntimeDirEnv, runtime_.File("missing").c_str());
  EXPECT_EQ(varnik_pos_find_agent(), VARNIK_POS_ENOTFOUND);
}

TEST_F(PosFixture, AnOpenRuntimeFolderIsNotTrusted) {
  FakeAgent agent(runtime_.path());
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0711), 0);
  EXPECT_EQ(varnik_pos_find_agent(), VARNIK_POS_EUNSAFE);
  EXPECT_EQ(varnik_pos_sp_msg(0, 5, 1000, nullptr), VARNIK_POS_EUNSAFE);
  EXPECT_TRUE(agent.packets().empty());
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0700), 0);
}

TEST(PosErrors, EveryCodeHasItsText) {
  EXPECT_EQ(c_side_constants_agree(), 1);
  std::vector<std::string> texts;
  for (int code = VARNIK_POS_ENOCANCEL; code <= VARNIK_POS_OK; ++code) {
    texts.emplace_back(varnik_pos_strerror(code));
    EXPECT_NE(texts.back(), "unknown error") << code;
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
  EXPECT_STREQ(varnik_pos_strerror(-1000), "unknown error");
}

// ---- Reader -----------------------------------------------------------------

class PosReaderTest : public PosFixture {
 protected:
  PosReaderTest() : reader_(varnik_pos_reader_new()) {}
  ~PosReaderTest() override { varnik_pos_reader_free(reader_); }

  int Flag() {
    int flag = -1;
    const int got = varnik_pos_read_flag(reader_, &flag);
    return got == VARNIK_POS_OK ? flag : got - 1000;
  }
  std::string Answer() {
    char out[VARNIK_POS_ANSWER_AREA_SIZE + 1];
    const int n = varnik_pos_read_answer(reader_, out, sizeof out);
    if (n < 0) return "error " + std::to_string(n);
    EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(n));
    return std::string(out, static_cast<std::size_t>(n));
  }

  varnik_pos_reader* reader_;
};

TEST_F(PosReaderTest, ReadsTheFlagAsTarvoxDoes) {
  EXPECT_EQ(Flag(), VARNIK_POS_ENOAREA - 1000);  // no agent yet
  CreateAreas();
  EXPECT_EQ(Flag(), 0);  // fresh: all zero bytes
  struct Case {
    std::string text;
    int flag;
  };
  const std::vector<Case> cases = {{"0", 0}, {"1", 1}, {"2", 2}, {"12x", 12}, {"x1", 0}, {"", 0}};
  for (const Case& c : cases) {
    std::memset(flag_.data(), 0, flag_.size());
    std::memcpy(flag_.data(), c.text.data(), c.text.size());
    EXPECT_EQ(Flag(), c.flag) << c.text;
  }
  // Digits to the area's very end, with no NUL: bounded, and saturated.
  std::memset(flag_.data(), '9', flag_.size());
  EXPECT_EQ(Flag(), INT_MAX);
}

TEST_F(PosReaderTest, CopiesTheAnswerUpToItsNulWithinTheArea) {
  CreateAreas();
  EXPECT_EQ(Answer(), "");
  StoreAnswer("I0003ABCxyz");
  EXPECT_EQ(Answer(), "I0003ABCxyz");
  const std::string korean = "G\xB0\xA1\xB3\xAA";  // CP949 bytes as they are
  StoreAnswer(korean);
  EXPECT_EQ(Answer(), korean);

  // An area with no NUL at all gives its 3,000 bytes and not one more.
  std::memset(answer_.data(), 'A', answer_.size());
  EXPECT_EQ(Answer(), std::string(VARNIK_POS_ANSWER_AREA_SIZE, 'A'));

  // A small buffer gets a cut copy; the result tells the whole length.
  StoreAnswer("0123456789");
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(varnik_pos_read_answer(reader_, small, sizeof small), 10);
  EXPECT_STREQ(small, "012");
  EXPECT_EQ(varnik_pos_read_answer(reader_, small, 0), VARNIK_POS_EINVAL);
  EXPECT_EQ(varnik_pos_read_answer(nullptr, small, sizeof small), VARNIK_POS_EINVAL);
}

TEST_F(PosReaderTest, FollowsTheAgentWhenItMakesTheAreasAnew) {
  CreateAreas();
  SetFlag('1');
  StoreAnswer("first agent");
  EXPECT_EQ(Flag(), 1);
  EXPECT_EQ(Answer(), "first agent");

  ReleaseAreas();  // the agent ends
  EXPECT_EQ(Flag(), VARNIK_POS_ENOAREA - 1000);
  EXPECT_EQ(Answer(), "error " + std::to_string(VARNIK_POS_ENOAREA));

  CreateAreas();  // and a new one starts
  SetFlag('2');
  StoreAnswer("second agent");
  EXPECT_EQ(Flag(), 2);
  EXPECT_EQ(Answer(), "second agent");
  EXPECT_TRUE(answer_.ReadersAttached());
  EXPECT_TRUE(flag_.ReadersAttached());

  // Made anew without the reader seeing the gap (a killed agent replaced).
  platform::SharedArea newer_answer;
  platform::SharedArea newer_flag;
  answer_.Release();
  flag_.Release();
  ASSERT_EQ(newer_answer.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), platform::AreaStatus::kOk);
  ASSERT_EQ(newer_flag.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::AreaStatus::kOk);
  std::memcpy(newer_answer.data(), "third", 6);
  EXPECT_EQ(Answer(), "third");
  EXPECT_EQ(Flag(), 0);
}

TEST_F(PosReaderTest, WaitsForTheFlag) {
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 1, 100, 10), VARNIK_POS_ETIMEDOUT);
  CreateAreas();
  SetFlag('0');
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 1, 100, 10), VARNIK_POS_ETIMEDOUT);
  std::thread agent([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SetFlag('1');
  });
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 1, 10000, 10), VARNIK_POS_OK);
  agent.join();
  EXPECT_EQ(varnik_pos_wait_flag(nullptr, 1, 10, 10), VARNIK_POS_EINVAL);

  // Missing areas are waited for: the agent may be starting.
  ReleaseAreas();
  std::thread starting([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CreateAreas();
    SetFlag('2');
  });
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 2, 10000, 10), VARNIK_POS_OK);
  starting.join();
}

// The agent's store of the flag wakes a waiter at once, not at its next look:
// with looks an hour apart the wait still ends with the store.
TEST_F(PosReaderTest, TheFlagsStoreWakesTheWait) {
  CreateAreas();
  SetFlag('0');
  std::thread agent([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SetFlag('1');
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 1, 20000, 3600 * 1000), VARNIK_POS_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "not woken by the store";
  agent.join();
}

// A killed agent leaves its areas behind with its last flag and answer in
// them; they are not an answer of a running agent.
TEST_F(PosReaderTest, AreasLeftByAKilledAgentAreNotCurrent) {
  testing_support::AreaOwnerProcess owner('1', "EARLIER");
  ASSERT_TRUE(owner.created());
  EXPECT_EQ(Flag(), 1);
  EXPECT_EQ(Answer(), "EARLIER");

  owner.Kill();
  EXPECT_EQ(Flag(), VARNIK_POS_ENOAGENT - 1000);
  EXPECT_EQ(Answer(), "error " + std::to_string(VARNIK_POS_ENOAGENT));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 1, 5000, 10), VARNIK_POS_ENOAGENT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "not waited out";

  // A reader that first meets the areas now says the same.
  varnik_pos_reader* later = varnik_pos_reader_new();
  int flag = -1;
  EXPECT_EQ(varnik_pos_read_flag(later, &flag), VARNIK_POS_ENOAGENT);
  varnik_pos_reader_free(later);

  // A new agent removes them and makes its own; the reader mapped to the old
  // ones follows.
  CreateAreas();
  StoreAnswer("new agent");
  SetFlag('2');
  EXPECT_EQ(Flag(), 2);
  EXPECT_EQ(Answer(), "new agent");
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 2, 1000, 10), VARNIK_POS_OK);
}

// The agent's death ends a wait at once: the request waited for is lost.
TEST_F(PosReaderTest, AWaitEndsWhenTheAgentDies) {
  testing_support::AreaOwnerProcess owner('0', "");
  ASSERT_TRUE(owner.created());
  std::thread killer([&owner] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    owner.Kill();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(varnik_pos_wait_flag(reader_, 1, 10000, 10), VARNIK_POS_ENOAGENT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "not waited out";
  killer.join();
}

// ---- Whole exchanges ----------------------------------------------------------

class PosExchangeTest : public testing_support::AgentLikeFixture {
 protected:
  // The packets the agent got since `before`.
  std::vector<Bytes> PacketsSince(std::size_t before) const {
    const std::vector<Bytes> all = agent_.packets();
    const auto first = static_cast<std::ptrdiff_t>(std::min(before, all.size()));
    return std::vector<Bytes>(all.begin() + first, all.end());
  }
  // The fake agent answers what the case says, not what the library thinks.
  void LetAgentAnswer(bool answered) {
    answers_for_ = [answered](const Packet&) { return answered; };
  }
};

const Bytes kAnswerTaken = PacketOf(0x0464, 0, 5, 0, {});

// The command letters decide: an earlier answer that nobody took is never
// handed back for a request that gets none, nor for one that does.
TEST_F(PosExchangeTest, RequestsGetAnAnswerByTheirCommandLetters) {
  struct Case {
    const char* name;
    std::string bytes;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"card_M", "\x02M0010ABCDEFGHIJ\x03", true},
      {"card_B",
       "\x02"
       "B0010ABCDEFGHIJ\x03",
       true},
      {"card_C0",
       "\x02"
       "C0001\x03",
       true},
      {"card_D0",
       "\x02"
       "D0001\x03",
       true},
      {"signature_second_S", "\x02XS0001\x03", true},
      {"signature_G", "\x02G0001\x03", true},
      {"general", "\x02I0001A\x03", true},
      {"direct_command",
       "\x02"
       "D1000\x03",
       false},
      {"cancel_F",
       "\x02"
       "F0000\x03",
       false},
      {"cancel_C1",
       "\x02"
       "C1\x03",
       false},
      {"unframed", "\x1B@", false},
      {"stx_without_etx", "\x02I0001A", false},
      {"empty", "", false},
  };
  EXPECT_EQ(c_side_tells_requests_apart(), 1);
  for (const Case& c : cases) {
    JoinAnswers();
    LeaveUntakenAnswer("EARLIER");
    LetAgentAnswer(c.answered);
    const Bytes request = B(c.bytes);
    EXPECT_EQ(varnik_pos_request_gets_answer(request.data(), request.size()), c.answered ? 1 : 0) << c.name;

    const std::size_t before = agent_.packets().size();
    char answer[VARNIK_POS_ANSWER_AREA_SIZE + 1];
    std::memset(answer, 'x', sizeof answer);
    const int got = varnik_pos_request(request.data(), request.size(), 5000, answer, sizeof answer);
    const Bytes sent = PacketOf(0x004A, request.size(), 0, 0, request);
    if (c.answered) {
      EXPECT_EQ(got, 10) << c.name;
      EXPECT_STREQ(answer, "NEW ANSWER") << c.name;
      EXPECT_EQ(PacketsSince(before), (std::vector<Bytes>{sent, kAnswerTaken})) << c.name;
      EXPECT_EQ(FlagText(), "0") << c.name;
    } else {
      EXPECT_EQ(got, VARNIK_POS_NO_ANSWER) << c.name;
      EXPECT_STREQ(answer, "") << c.name;
      EXPECT_EQ(PacketsSince(before), std::vector<Bytes>{sent}) << c.name << ": no operation 5";
      EXPECT_EQ(FlagText(), "1") << c.name;
      EXPECT_EQ(AreaAnswer(), "EARLIER") << c.name;
    }
  }
}

TEST_F(PosExchangeTest, AmongOtherMessagesOnlyTheFramesGetAnAnswer) {
  struct Case {
    const char* name;
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"card_frame", 0x0464, 6, 0, true},   {"signature_frame", 0x0464, 6, 1, true},
      {"print_file", 0x0464, 10, 2, false}, {"nothing", 0x0464, 0, 3, false},
      {"cancel", 0x0464, 0, 4, false},      {"port_init", 0x0111, 1000, 0, false},
  };
  result_ = 7;
  for (const Case& c : cases) {
    JoinAnswers();
    LeaveUntakenAnswer("EARLIER");
    LetAgentAnswer(c.answered);
    const std::size_t before = agent_.packets().size();
    std::int64_t result = 0;
    char answer[64];
    const int got = varnik_pos_exchange(c.message, c.wparam, c.lparam, nullptr, 0, 0, 1000, 5000, &result,
                                        answer, sizeof answer);
    EXPECT_EQ(result, 7) << c.name;
    const Bytes sent = PacketOf(c.message, c.wparam, c.lparam, 0, {});
    if (c.answered) {
      EXPECT_EQ(got, 10) << c.name;
      EXPECT_STREQ(answer, "NEW ANSWER") << c.name;
      EXPECT_EQ(PacketsSince(before), (std::vector<Bytes>{sent, kAnswerTaken})) << c.name;
    } else {
      EXPECT_EQ(got, VARNIK_POS_NO_ANSWER) << c.name;
      EXPECT_STREQ(answer, "") << c.name;
      EXPECT_EQ(PacketsSince(before), std::vector<Bytes>{sent}) << c.name;
      EXPECT_EQ(FlagText(), "1") << c.name;
    }
  }

  // The short form sends the frame's byte count, as Tarvox does.
  for (const std::int64_t operation : {VARNIK_POS_SP_CARD_FRAME, VARNIK_POS_SP_SIGN_FRAME}) {
    JoinAnswers();
    LeaveUntakenAnswer("EARLIER");
    LetAgentAnswer(true);
    const std::size_t before = agent_.packets().size();
    char answer[64];
    EXPECT_EQ(varnik_pos_frame_request(operation, 5000, answer, sizeof answer), 10) << operation;
    EXPECT_STREQ(answer, "NEW ANSWER") << operation;
    EXPECT_EQ(PacketsSince(before), (std::vector<Bytes>{PacketOf(0x0464, 6, operation, 0, {}), kAnswerTaken}))
        << operation;
  }
}

TEST_F(PosExchangeTest, TheAnswerIsCopiedAsAskedAndTakenUnlessKept) {
  const Bytes request =
      B("\x02"
        "B0010ABCDEFGHIJ\x03");
  struct Case {
    const char* name;
    unsigned flags;
    std::size_t size;  // of the caller's buffer
    std::string copy;
    const char* flag_after;
  };
  const std::vector<Case> cases = {
      {"whole", 0, 64, "NEW ANSWER", "0"},
      {"cut", 0, 4, "NEW", "0"},
      {"length_only", 0, 0, "", "0"},
      {"kept", VARNIK_POS_KEEP_ANSWER, 64, "NEW ANSWER", "1"},
  };
  for (const Case& c : cases) {
    JoinAnswers();
    const std::size_t before = agent_.packets().size();
    char answer[64] = "untouched";
    const int got = varnik_pos_exchange(0x004A, request.size(), 0, request.data(), request.size(), c.flags,
                                        1000, -1, nullptr, c.size == 0 ? nullptr : answer, c.size);
    EXPECT_EQ(got, 10) << c.name << ": the whole length";
    if (c.size > 0) {
      EXPECT_EQ(std::string(answer), c.copy) << c.name;
    }
    EXPECT_EQ(PacketsSince(before).size(), c.flags == 0 ? 2u : 1u) << c.name;
    EXPECT_EQ(FlagText(), c.flag_after) << c.name;
  }
}

TEST_F(PosExchangeTest, FailuresSayHowFarTheExchangeCame) {
  const Bytes request =
      B("\x02"
        "B0010ABCDEFGHIJ\x03");
  char answer[64];
  auto exchange = [&](int answer_timeout_ms) {
    std::memset(answer, 'x', sizeof answer);
    return varnik_pos_request(request.data(), request.size(), answer_timeout_ms, answer, sizeof answer);
  };
  LeaveUntakenAnswer("EARLIER");

  result_ = -1;
  EXPECT_EQ(exchange(5000), VARNIK_POS_EREFUSED);
  EXPECT_STREQ(answer, "");
  result_ = 0;

  answer_after_ = std::chrono::milliseconds(-1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(200), VARNIK_POS_ENOANSWER);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_STREQ(answer, "");
  ASSERT_EQ(agent_.packets().size(), 3u) << "no operation 5 without an answer";
  EXPECT_EQ(agent_.packets()[2], PacketOf(0x0464, 0, 4, 0, {})) << "the request given up is cancelled";

  ReleaseAreas();
  EXPECT_EQ(exchange(200), VARNIK_POS_ENOAREA);

  {
    testing_support::AreaOwnerProcess owner('1', "EARLIER");
    ASSERT_TRUE(owner.created());
    owner.Kill();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange(5000), VARNIK_POS_ENOAGENT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "not waited out";
    EXPECT_STREQ(answer, "");
  }

  CreateAreas();
  answer_after_ = std::chrono::milliseconds(50);
  answer_taken_result_ = -1;
  const std::size_t before = agent_.packets().size();
  EXPECT_EQ(exchange(5000), VARNIK_POS_ENOACK);
  EXPECT_STREQ(answer, "NEW ANSWER") << "an answer that came is kept";
  EXPECT_EQ(PacketsSince(before).size(), 2u);
  EXPECT_EQ(agent_.packets().size(), 7u) << "every failure before the last sent its message once";
}

TEST_F(PosExchangeTest, BadArgumentsSendNothing) {
  const Bytes request =
      B("\x02"
        "B0010\x03");
  const Bytes too_long(VARNIK_POS_MAX_REQUEST + 1, 'x');
  char answer[16];
  struct Case {
    const char* name;
    std::function<int()> call;
    int expected;
  };
  auto exchange = [&](std::uint32_t message, unsigned flags, char* out, std::size_t size) {
    return varnik_pos_exchange(message, request.size(), 0, request.data(), request.size(), flags, 1000, 1000,
                               nullptr, out, size);
  };
  const std::vector<Case> cases = {
      {"unknown_flag", [&] { return exchange(0x004A, 2, answer, sizeof answer); }, VARNIK_POS_EINVAL},
      {"no_buffer_for_a_size", [&] { return exchange(0x004A, 0, nullptr, 8); }, VARNIK_POS_EINVAL},
      {"bytes_with_another_message", [&] { return exchange(0x0464, 0, answer, sizeof answer); },
       VARNIK_POS_EINVAL},
      {"count_without_bytes", [&] { return varnik_pos_request(nullptr, 3, 1000, answer, sizeof answer); },
       VARNIK_POS_EINVAL},
      {"too_long",
       [&] { return varnik_pos_request(too_long.data(), too_long.size(), 1000, answer, sizeof answer); },
       VARNIK_POS_ETOOLONG},
      {"not_a_frame_operation",
       [&] { return varnik_pos_frame_request(VARNIK_POS_SP_PRINT_FILE, 1000, answer, sizeof answer); },
       VARNIK_POS_EINVAL},
      {"classify_count_without_bytes", [] { return varnik_pos_request_gets_answer(nullptr, 3); },
       VARNIK_POS_EINVAL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  EXPECT_EQ(agent_.connections(), 0);
}

// ---- Status file ------------------------------------------------------------

TEST_F(PosFixture, StatusKeysAreReadAndWrittenInTheInstallFolder) {
  char value[64] = "junk";
  EXPECT_EQ(varnik_pos_read_status(VARNIK_POS_APP_STATUS, value, sizeof value), 0);
  EXPECT_STREQ(value, "");

  ASSERT_EQ(varnik_pos_write_status(VARNIK_POS_APP_STATUS, "0"), VARNIK_POS_OK);
  ASSERT_EQ(varnik_pos_write_status(VARNIK_POS_CARD_STATUS, "1"), VARNIK_POS_OK);
  const std::string file = install_.File("Reqstatus.ini");
  EXPECT_EQ(testing_support::ReadFile(file), "[LUMOCHK]\r\nAppStatus=0\r\nCardStatus=1\r\n");

  // The agent writes it too; both see each other's keys.
  ASSERT_TRUE(platform::WriteProfileString(file, "LUMOCHK", "SignStatus", "2"));
  EXPECT_EQ(varnik_pos_read_status(VARNIK_POS_SIGN_STATUS, value, sizeof value), 1);
  EXPECT_STREQ(value, "2");
  EXPECT_EQ(varnik_pos_read_status("cardstatus", value, sizeof value), 1);
  EXPECT_STREQ(value, "1");

  EXPECT_EQ(varnik_pos_write_status("Bad=Key", "1"), VARNIK_POS_ESTATUS);
  EXPECT_EQ(varnik_pos_write_status(nullptr, "1"), VARNIK_POS_EINVAL);
  EXPECT_EQ(varnik_pos_read_status(VARNIK_POS_APP_STATUS, value, 0), VARNIK_POS_EINVAL);
  const testing_support::ScopedEnv no_folder(rurivo::kInstallFolderEnv, install_.File("none").c_str());
  EXPECT_EQ(varnik_pos_write_status(VARNIK_POS_APP_STATUS, "1"), VARNIK_POS_ESTATUS);
}

}  // namespace

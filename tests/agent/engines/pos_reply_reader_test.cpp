// The POS reply reader: the terminal's acceptance, refusal and result frame
// for each kind of request, and the order of everything handed to the POS
// side.
#include "engines/pos_reply_reader.h"

#include <gtest/gtest.h>

#include "engine_rig.h"
#include "rurivo/shared.h"

namespace {

using engine_fakes::B;
using engine_fakes::Cat;
using engine_fakes::EngineRig;
using engine_fakes::Events;
using engine_fakes::Feed;
using Bytes = std::vector<std::uint8_t>;
using namespace varnik;

const Bytes kCardRequest = Cat({Bytes{0x02}, B("B0010ABCDEFGHIJ"), Bytes{0x03}});
const Bytes kSignRequest = Cat({Bytes{0x02}, B("XS0001"), Bytes{0x03}});
const Bytes kGeneralRequest = Cat({Bytes{0x02}, B("SC"), Bytes{0x1C, 0x03}});
const Bytes kGoodFrame = {0x02, '1', '2', '3', '4', 0x03, 0x07};
const Bytes kBadFrame = {0x02, '1', '2', '3', '4', 0x03, 0x08};

enum class Request { kCard, kSign, kGeneral, kPrint };

struct ReplyCase {
  const char* name;
  Request request;
  Bytes reply;
  Events events;   // what the reply caused, in order
  int pos_active;  // afterwards
  char flag;       // afterwards
};

class ReplyTest : public ::testing::TestWithParam<std::tuple<ReplyCase, Feed>> {
 protected:
  void Start(Request request) {
    switch (request) {
      case Request::kCard: rig_.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size()); break;
      case Request::kSign: rig_.channel.OnCopyData(0, kSignRequest.data(), kSignRequest.size()); break;
      case Request::kGeneral:
        rig_.channel.OnCopyData(0, kGeneralRequest.data(), kGeneralRequest.size());
        break;
      case Request::kPrint:
        rig_.files.print_file = B("PRINT");
        rig_.channel.OnSpMsg(5, rurivo::kSpSendPrintFile);
        break;
    }
    rig_.Take();
  }
  EngineRig rig_;
};

TEST_P(ReplyTest, HandsOverInOrder) {
  const auto& [c, feed] = GetParam();
  Start(c.request);
  rig_.Terminal(c.reply, feed);
  EXPECT_EQ(rig_.Take(), c.events);
  EXPECT_EQ(rig_.session.pos().pos_active(), c.pos_active);
  EXPECT_EQ(rig_.handoff.flag, c.flag);
}

const std::string kAckToTerminal = "term 06";

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    ::testing::Combine(
        ::testing::Values(
            ReplyCase{"CardAnswer",
                      Request::kCard,
                      Cat({Bytes{0x06}, kGoodFrame}),
                      {"flag 2", "answer card 31 32 33 34", "flag 1", "file card 31 32 33 34", kAckToTerminal,
                       "purge", "status CardStatus=1", "status AppStatus=1"},
                      0,
                      '1'},
            ReplyCase{"CardAnswerWrongLrc",
                      Request::kCard,
                      Cat({Bytes{0x06}, kBadFrame}),
                      {"flag 2", "purge"},
                      0,
                      '2'},
            ReplyCase{"SignatureRefusedWithEot", Request::kSign, {0x04}, {"status SignStatus=2"}, 0, '0'},
            ReplyCase{"SignatureAnswer",
                      Request::kSign,
                      Cat({Bytes{0x06}, kGoodFrame}),
                      {"flag 2", "answer whole 31 32 33 34", "flag 1", "file sign 31 32 33 34",
                       kAckToTerminal, "purge", "status SignStatus=1", "status AppStatus=1"},
                      0,
                      '1'},
            ReplyCase{
                "GeneralRefusedWithNakBeforeAck", Request::kGeneral, {0x15}, {"status AppStatus=2"}, 0, '0'},
            ReplyCase{"GeneralNakAfterAckIsIgnored", Request::kGeneral, {0x06, 0x15}, {"flag 2"}, 1, '2'},
            ReplyCase{"GeneralEotAfterAckRefuses",
                      Request::kGeneral,
                      {0x06, 0x04},
                      {"flag 2", "status AppStatus=2"},
                      0,
                      '2'},
            ReplyCase{"GeneralFrameWithoutAck",
                      Request::kGeneral,
                      kGoodFrame,
                      {"answer whole 31 32 33 34", "flag 1", kAckToTerminal, "purge", "status AppStatus=1"},
                      0,
                      '1'},
            ReplyCase{"PrintJobEndsAtAck", Request::kPrint, {0x06}, {}, 0, '0'},
            ReplyCase{"PrintJobIgnoresAFrame", Request::kPrint, Cat({kGoodFrame}), {}, 1, '0'},
            ReplyCase{"CrBeforeTheFrameEndsWithoutStatus", Request::kCard, {0x06, 0x0D}, {"flag 2"}, 0, '2'},
            ReplyCase{"CrInsideTheFrameIsData",
                      Request::kCard,
                      {0x06, 0x02, '1', 0x0D, 0x03, 0x3F},
                      {"flag 2", "answer card 31 0D", "flag 1", "file card 31 0D", kAckToTerminal, "purge",
                       "status CardStatus=1", "status AppStatus=1"},
                      0,
                      '1'},
            ReplyCase{"FieldSeparatorIsKept",
                      Request::kCard,
                      {0x06, 0x02, 'a', 0x1C, 'b', 0x03, 0x1C},
                      {"flag 2", "answer card 61 1C 62", "flag 1", "file card 61 1C 62", kAckToTerminal,
                       "purge", "status CardStatus=1", "status AppStatus=1"},
                      0,
                      '1'}),
        ::testing::Values(Feed::kWhole, Feed::kBytewise)),
    [](const auto& param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) == Feed::kWhole ? "_Burst" : "_Bytewise");
    });

TEST(ReplyReader, SecondStxRestartsTheFrameAfterAPause) {
  EngineRig rig;
  rig.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size());
  rig.Take();
  rig.Terminal(Cat({Bytes{0x06, 0x02, 'x', 'y'}, kGoodFrame}));
  EXPECT_EQ(rig.resume.asked, (std::vector<std::uint32_t>{100}));
  const Events events = rig.Take();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1], "answer card 31 32 33 34");
}

// The pause never holds up the main thread: the batch ends at the STX and an
// early notification waits for the rest of the pause.
TEST(ReplyReader, PauseEndsTheBatchAndResumesFromTheTimer) {
  EngineRig rig;
  rig.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size());
  rig.Take();
  rig.queue.PutAll(Cat({Bytes{0x06, 0x02, 'x', 0x02}, Bytes{'1', '2', '3', '4', 0x03, 0x07}}).data(), 10);
  rig.machine.OnTerminalData();
  EXPECT_EQ(rig.clock.total_slept(), 0u) << "the main thread slept";
  EXPECT_EQ(rig.resume.asked, (std::vector<std::uint32_t>{100}));
  EXPECT_EQ(rig.Queued(), 6) << "the bytes after the second STX wait";

  rig.clock.Advance(40);
  rig.machine.OnTerminalData();  // the watch thread's notification, early
  EXPECT_EQ(rig.Queued(), 6);
  EXPECT_EQ(rig.resume.asked, (std::vector<std::uint32_t>{100, 60}));

  rig.clock.Advance(60);
  rig.machine.OnTerminalData();
  EXPECT_EQ(rig.Take(), (Events{"flag 2", "answer card 31 32 33 34", "flag 1", "file card 31 32 33 34",
                                "term 06", "purge", "status CardStatus=1", "status AppStatus=1"}));
}

// A noisy line full of STX bytes keeps the answer waiting, never the loop.
TEST(ReplyReader, ManyStxBytesNeverSleepTheMainThread) {
  EngineRig rig;
  rig.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size());
  rig.Take();
  rig.Terminal(Cat({Bytes{0x06}, Bytes(100, 0x02), Bytes{'1', '2', '3', '4', 0x03, 0x07}}));
  EXPECT_EQ(rig.clock.total_slept(), 0u);
  EXPECT_EQ(rig.resume.asked.size(), 99u) << "one pause per restart";
  EXPECT_EQ(rig.handoff.flag, '1');
}

TEST(ReplyReader, RefusalEndsTheBatch) {
  EngineRig rig;
  rig.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size());
  rig.Terminal(Bytes{0x04, 0x0D, 'z'});
  EXPECT_EQ(rig.Queued(), 2) << "the bytes after the refusal wait in the queue";
}

TEST(ReplyReader, ResultFileFailureLeavesTheRequestPendingWithoutAck) {
  EngineRig rig;
  rig.files.fail_writes = true;
  rig.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size());
  rig.Take();
  rig.Terminal(Cat({Bytes{0x06}, kGoodFrame, Bytes{'q'}}));
  EXPECT_EQ(rig.Take(),
            (Events{"flag 2", "answer card 31 32 33 34", "flag 1", "file card 31 32 33 34 FAILED"}));
  ASSERT_EQ(rig.notifier.count(), 1u);
  EXPECT_NE(rig.notifier.boxes()[0].text.find("CardData.txt"), std::string::npos);
  EXPECT_EQ(rig.session.pos().pos_active(), 1);
  EXPECT_EQ(rig.Queued(), 1) << "the batch ended";
}

TEST(ReplyReader, FrameLongerThanTheBufferIsDroppedAndEndsTheRequest) {
  EngineRig rig;
  rig.channel.OnCopyData(0, kGeneralRequest.data(), kGeneralRequest.size());
  rig.Take();
  rig.Terminal(Cat({Bytes{0x06, 0x02}, Bytes(2998, 'a'), Bytes{0x03}}));  // 3,000 bytes so far
  EXPECT_EQ(rig.session.pos().pos_stage(), POS_WAIT_LRC);
  rig.Terminal(Bytes{0x00});  // the LRC would be the 3,001st byte
  EXPECT_EQ(rig.Take(), (Events{"flag 2", "purge"}));
  EXPECT_EQ(rig.session.pos().pos_active(), 0);
}

TEST(ReplyReader, LargestFrameThatFitsIsHandedOver) {
  EngineRig rig;
  rig.channel.OnCopyData(0, kGeneralRequest.data(), kGeneralRequest.size());
  rig.Take();
  Bytes frame = Cat({Bytes{0x02}, Bytes(2997, 'a'), Bytes{0x03}});
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) lrc ^= frame[i];
  frame.push_back(lrc);
  rig.Terminal(frame);
  EXPECT_EQ(rig.handoff.flag, '1');
  EXPECT_EQ(rig.handoff.answer_area[2996], 'a');
  EXPECT_EQ(rig.handoff.answer_area[2997], 0);
}

}  // namespace

// A terminal that missed the ACK of its answer sends the answer again. The
// copy is acknowledged again and changes nothing: the flag and "AppStatus"
// keep their "1", and a request sent meanwhile does not take it for its own
// answer. Only a frame that differs from the last answer, or one that comes
// after the repeat window, is a terminal message as before.
struct RepeatCase {
  const char* name;
  bool second_request;     // a new card request goes out before the copy
  std::uint32_t delay_ms;  // between the answer's ACK and the copy
  Bytes after;             // what the terminal sends after the answer
  Events events;           // what that caused, in order
  char flag;               // afterwards
  int pos_active;          // afterwards
};

class RepeatTest : public ::testing::TestWithParam<std::tuple<RepeatCase, Feed>> {};

const Bytes kOtherFrame = {0x02, '5', '6', '7', '8', 0x03, 0x0F};

TEST_P(RepeatTest, CopyOfTheLastAnswerIsOneAnswer) {
  const auto& [c, feed] = GetParam();
  EngineRig rig;
  rig.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size());
  rig.Terminal(Cat({Bytes{0x06}, kGoodFrame}), feed);
  ASSERT_EQ(rig.handoff.flag, '1');
  if (c.second_request) rig.channel.OnCopyData(0, kCardRequest.data(), kCardRequest.size());
  rig.Take();
  rig.clock.Advance(c.delay_ms);
  rig.Terminal(c.after, feed);
  EXPECT_EQ(rig.Take(), c.events);
  EXPECT_EQ(rig.handoff.flag, c.flag);
  EXPECT_EQ(rig.session.pos().pos_active(), c.pos_active);
}

INSTANTIATE_TEST_SUITE_P(
    Repeats, RepeatTest,
    ::testing::Combine(::testing::Values(
                           RepeatCase{
                               "CopyIsAcknowledgedAgain", false, 300, kGoodFrame, {kAckToTerminal}, '1', 0},
                           RepeatCase{"CopySentThreeTimes",
                                      false,
                                      1000,
                                      Cat({kGoodFrame, kGoodFrame, kGoodFrame}),
                                      {kAckToTerminal, kAckToTerminal, kAckToTerminal},
                                      '1',
                                      0},
                           // The first byte that differs starts a terminal message: the
                           // held STX reaches the machine, which says "0" as it always did.
                           RepeatCase{"FrameThatDiffersIsAMessage",
                                      false,
                                      300,
                                      kOtherFrame,
                                      {"flag 0", "status AppStatus=0"},
                                      '0',
                                      0},
                           RepeatCase{"CopyWithAnotherLrcIsAMessage",
                                      false,
                                      300,
                                      kBadFrame,
                                      {"flag 0", "status AppStatus=0"},
                                      '0',
                                      0},
                           RepeatCase{"CopyAfterTheRepeatWindowIsAMessage",
                                      false,
                                      PosReplyReader::kAnswerRepeatWindowMs,
                                      kGoodFrame,
                                      {"flag 0", "status AppStatus=0"},
                                      '0',
                                      0},
                           RepeatCase{"CopyStartedOverIsStillOneAnswer",
                                      false,
                                      300,
                                      Cat({Bytes{0x02, '1', '2'}, kGoodFrame}),
                                      {kAckToTerminal},
                                      '1',
                                      0},
                           // Half a copy changes nothing until a byte differs.
                           RepeatCase{"HalfACopyIsHeldBack", false, 300, {0x02, '1', '2'}, {}, '1', 0},
                           RepeatCase{"CrAfterHalfACopyOpensATransaction",
                                      false,
                                      300,
                                      {0x02, '1', '2', 0x0D},
                                      {"flag 0", "status AppStatus=0", "relay prompt",
                                       "term 44 45 53 54 49 4E 41 54 49 4F 4E 3A"},
                                      '0',
                                      0},
                           // A request sent meanwhile waits for its own answer.
                           RepeatCase{"CopyBeforeTheNextRequestIsAccepted",
                                      true,
                                      300,
                                      Cat({kGoodFrame, Bytes{0x06}, kOtherFrame}),
                                      {kAckToTerminal, "flag 2", "answer card 35 36 37 38", "flag 1",
                                       "file card 35 36 37 38", kAckToTerminal, "purge",
                                       "status CardStatus=1", "status AppStatus=1"},
                                      '1',
                                      0},
                           // Once the terminal has taken the request, the same frame is
                           // its answer (the same answer twice is possible).
                           RepeatCase{"SameFrameAfterTheNextRequestIsAcceptedIsItsAnswer",
                                      true,
                                      300,
                                      Cat({Bytes{0x06}, kGoodFrame}),
                                      {"flag 2", "answer card 31 32 33 34", "flag 1", "file card 31 32 33 34",
                                       kAckToTerminal, "purge", "status CardStatus=1", "status AppStatus=1"},
                                      '1',
                                      0},
                           RepeatCase{"SameFrameLongAfterIsTheNextRequestsAnswer",
                                      true,
                                      PosReplyReader::kAnswerRepeatWindowMs,
                                      kGoodFrame,
                                      {"answer card 31 32 33 34", "flag 1", "file card 31 32 33 34",
                                       kAckToTerminal, "purge", "status CardStatus=1", "status AppStatus=1"},
                                      '1',
                                      0}),
                       ::testing::Values(Feed::kWhole, Feed::kBytewise)),
    [](const auto& param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) == Feed::kWhole ? "_Burst" : "_Bytewise");
    });

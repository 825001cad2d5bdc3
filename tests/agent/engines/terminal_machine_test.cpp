// The network transaction machine, fed byte by byte against recording fakes.
// Most cases run twice: the terminal's bytes in one burst, and one
// notification per byte; the results must be the same.
#include "engines/terminal_machine.h"

#include <gtest/gtest.h>

#include "core/frame.h"
#include "engine_rig.h"

namespace {

using engine_fakes::B;
using engine_fakes::Cat;
using engine_fakes::EngineRig;
using engine_fakes::Events;
using engine_fakes::Feed;
using Bytes = std::vector<std::uint8_t>;
using namespace varnik;

const Bytes kCr{0x0D};
const Bytes kStxB{0x02};
const Bytes kEtxB{0x03};
const std::string kPromptHex = "term 44 45 53 54 49 4E 41 54 49 4F 4E 3A";
// 192.168.1.10 port 443, as the terminal names a destination.
const Bytes kDest = B("19216800101000443\n");

class MachineTest : public ::testing::TestWithParam<Feed> {
 protected:
  void Send(const Bytes& bytes) {
    rig_.Terminal(bytes, GetParam());
    Pump();
  }
  // Serves the notifications the machine posted to itself.
  void Pump() {
    platform::WindowMessage m;
    while (rig_.posted.Take(m)) rig_.machine.OnTerminalData();
  }
  // Opens a transaction in `mode` with the destination above.
  void Open(char mode) {
    Send(Cat({kCr, Bytes{static_cast<std::uint8_t>(mode)}, kDest}));
    ASSERT_EQ(rig_.session.machine().term_state(), TS_WAIT_STX);
    ASSERT_EQ(rig_.session.machine().van_connected(), 1);
    rig_.Take();
  }
  EngineRig rig_;
};

INSTANTIATE_TEST_SUITE_P(Feeds, MachineTest, ::testing::Values(Feed::kWhole, Feed::kBytewise),
                         [](const auto& param_info) {
                           return param_info.param == Feed::kWhole ? std::string("Burst")
                                                                   : std::string("Bytewise");
                         });

TEST_P(MachineTest, CrPromptsForTheDestinationEachTime) {
  Send(kCr);
  EXPECT_EQ(rig_.Take(), (Events{"relay prompt", kPromptHex}));
  EXPECT_EQ(rig_.session.machine().session_started(), 1);
  EXPECT_EQ(rig_.session.machine().term_state(), TS_MODE);
  Send(kCr);
  EXPECT_EQ(rig_.Take(), (Events{"relay prompt", kPromptHex}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_MODE);
}

TEST_P(MachineTest, DestinationEndsAtLfAndOpensOnce) {
  Send(Cat({kCr, B("N"), kDest}));
  EXPECT_EQ(rig_.Take(),
            (Events{"relay prompt", kPromptHex, "relay open 4E dest=19216800101000443", "term 06"}));
  EXPECT_EQ(rig_.session.machine().van_mode(), 'N');
  EXPECT_EQ(rig_.session.machine().term_state(), TS_WAIT_STX);
}

TEST_P(MachineTest, AnyOtherModeByteOpensTheConfiguredServer) {
  Send(Bytes{0x0D, 0x06});
  EXPECT_EQ(rig_.Take(), (Events{"relay prompt", kPromptHex, "relay open 06", "term 06"}));
  EXPECT_EQ(rig_.session.machine().van_mode(), 0x06);
  EXPECT_EQ(rig_.session.machine().term_state(), TS_WAIT_STX);
}

TEST_P(MachineTest, PTransferIsAnsweredWithThreeEotAndNotRelayed) {
  Send(Cat({kCr, B("P")}));
  EXPECT_EQ(rig_.Take(), (Events{"relay prompt", kPromptHex, "term 05"}));
  Send(Cat({kStxB, B("P0003abc")}));
  EXPECT_EQ(rig_.Take(), (Events{"flag 0", "status AppStatus=0", "term 04 04 04"}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
  EXPECT_EQ(rig_.session.machine().p_transfer(), 0);
}

// A "P" transfer is taken by its declared length, whatever that length:
// bytes past the message buffer are counted, not stored, and CR, DLE or STX
// in its data start nothing.
TEST_P(MachineTest, PTransferOfAnyLengthEndsWhereItsLengthSays) {
  for (const int length : {3, 2994, 2995, 3100, 9999}) {
    SCOPED_TRACE(length);
    rig_.Take();
    Send(Cat({kCr, B("P")}));
    Bytes data(static_cast<std::size_t>(length), 'd');
    const Bytes noise = {0x0D, 'Z', 0x10, 0x0D, 0x02, 'S'};
    std::copy(noise.begin(), noise.begin() + (length < 6 ? length : 6), data.begin());
    if (length > 20) std::copy(noise.begin(), noise.end(), data.end() - 10);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04d", length);
    Send(Cat({kStxB, B("P"), B(digits), data}));
    EXPECT_EQ(rig_.Take(), (Events{"relay prompt", kPromptHex, "term 05", "flag 0", "status AppStatus=0",
                                   "term 04 04 04"}));
    EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
    EXPECT_EQ(rig_.session.machine().p_transfer(), 0);
    // What follows is a new transaction as usual.
    Send(kCr);
    EXPECT_EQ(rig_.Take(), (Events{"relay prompt", kPromptHex}));
    Send(Bytes{0x10});  // a DLE ends it again
    rig_.Take();
  }
}

// The machine takes a run and says how much of it it used: a batch that ends
// on purpose leaves the rest for the next notification.
TEST(MachineRun, ConsumeReportsWhatItTook) {
  EngineRig rig;
  const Bytes request = Cat({Bytes{0x02}, B("B0010ABCDEFGHIJ"), Bytes{0x03}});
  rig.channel.OnCopyData(request.size(), request.data(), request.size());
  const Bytes refusal_and_more = {0x06, 0x04, 0x0D, 'N'};
  EXPECT_EQ(rig.machine.Consume(refusal_and_more), 2) << "the refusal ends the batch";
  const Bytes opening = {0x0D, 'P'};
  EXPECT_EQ(rig.machine.Consume(opening), 2);
  EXPECT_EQ(rig.session.machine().term_state(), TS_WAIT_STX);

  rig.queue.PutAll(Bytes{0x0D, 0x0D, 'x'}.data(), 3);
  rig.machine.OnTerminalData();
  EXPECT_EQ(rig.Queued(), 0) << "what was used is taken from the queue";
}

TEST_P(MachineTest, EtxEndedMessageIsRelayedAfterItsTwoTrailingBytes) {
  Open('S');
  Send(Cat({kStxB, B("ABx"), kEtxB, B("yz")}));
  EXPECT_EQ(rig_.Take(), (Events{"flag 0", "status AppStatus=0", "relay msg 02 41 42 78 03 79 7A",
                                 "term 02 4F 4B 03 00 00"}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_WAIT_ACK);
  EXPECT_EQ(rig_.session.machine().van_connected(), 0) << "the relay reset the session";
  Send(Bytes{0x06});
  EXPECT_EQ(rig_.Take(), (Events{"relay ack 06", "relay close"}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
}

TEST_P(MachineTest, ModeNCountedMessageIgnoresAnEarlyEtx) {
  Open('N');
  const Bytes message = Cat({kStxB, B("0020NITab"), kEtxB, B("0123456789X"), kEtxB, B("yz")});
  ASSERT_EQ(message.size(), 25u);
  Send(message);
  const Events events = rig_.Take();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "relay msg " + engine_fakes::Hex(message));
  // Mode "N" has no acknowledgement step: the connection stays up.
  EXPECT_EQ(rig_.session.machine().term_state(), TS_WAIT_STX);
  EXPECT_EQ(rig_.session.machine().van_connected(), 1);
  Send(kCr);
  EXPECT_TRUE(rig_.Take().empty()) << "a CR between messages of mode N is ignored";
  Send(Bytes{0x10});
  EXPECT_EQ(rig_.Take(), (Events{"relay close"})) << "a DLE ends the exchange";
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
}

TEST_P(MachineTest, ModeEFirstMessageIsCountedUnlessItsCodeSaysOtherwise) {
  Open('E');
  const Bytes counted =
      Cat({kStxB, B("0030"), B("abcde"), kEtxB, B("fghijklmnopqrstuvwxyz"), kEtxB, B("12")});
  ASSERT_EQ(counted.size(), 35u);
  Send(counted);
  Events events = rig_.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[2], "relay msg " + engine_fakes::Hex(counted));

  Send(Bytes{0x06});  // ends the first transaction
  rig_.Take();
  Open('E');
  const Bytes by_etx = Cat({kStxB, B("NI0030"), kEtxB, B("12")});
  Send(by_etx);
  events = rig_.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[2], "relay msg " + engine_fakes::Hex(by_etx));
}

TEST_P(MachineTest, DBlockIsLeftOutOfTheMessage) {
  Open('S');
  Bytes block = B("D");
  for (int i = 0; i < 30; ++i) block.push_back(static_cast<std::uint8_t>(i == 7 ? 0x03 : 'a' + i % 26));
  Send(Cat({kStxB, block, B("AB"), kEtxB, B("xy")}));
  const Events events = rig_.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[2], "relay msg 02 41 42 03 78 79");
}

TEST_P(MachineTest, ScMessageIsRelayedWithItsContinuation) {
  Open('S');
  const Bytes whole = Cat({kStxB, B("SC"), kEtxB, B("xy"), B("0005"), B("1234567")});
  ASSERT_EQ(whole.size(), 17u);
  Send(whole);
  const Events events = rig_.Take();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "relay msg " + engine_fakes::Hex(whole));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_WAIT_ACK);
}

TEST_P(MachineTest, StalledScContinuationIsDroppedAtTheNextByte) {
  Open('S');
  Send(Cat({kStxB, B("SC"), kEtxB, B("xy"), B("00")}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_SC_LENGTH);
  rig_.clock.Advance(3999);
  Send(B("0"));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_SC_LENGTH) << "not yet 4 seconds";
  rig_.clock.Advance(1);
  Send(B("5"));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
  EXPECT_EQ(rig_.session.machine().msg_buf()[0], 0) << "the session was reset";
  const Events events = rig_.Take();
  EXPECT_EQ(events.back(), "relay close");
}

TEST_P(MachineTest, DleIsDataInACountedMessageButEndsAnEtxMessage) {
  Open('E');
  const Bytes counted = Cat({kStxB, B("0010"), B("ab"), Bytes{0x10}, B("cdef"), kEtxB, B("12")});
  Send(counted);
  Events events = rig_.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[2], "relay msg " + engine_fakes::Hex(counted));
  Send(Bytes{0x06});
  rig_.Take();

  Open('S');
  Send(Cat({kStxB, B("ab"), Bytes{0x10}}));
  events = rig_.Take();
  EXPECT_EQ(events.back(), "relay close");
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
}

TEST_P(MachineTest, CrWhileAMessageIsCollectedStartsOver) {
  Open('S');
  Send(Cat({kStxB, B("abc"), kCr}));
  EXPECT_EQ(rig_.Take(), (Events{"flag 0", "status AppStatus=0", "relay close", "relay prompt", kPromptHex}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_MODE);
}

TEST_P(MachineTest, ServerAskingForTheMessageAgainWaitsForIt) {
  Open('S');
  rig_.relay.relay_results = {0};
  Send(Cat({kStxB, B("ab"), kEtxB, B("12")}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_WAIT_STX);
  EXPECT_EQ(rig_.Take().back(), "term 15");
}

TEST_P(MachineTest, MessageLongerThanTheBufferEndsTheTransaction) {
  Open('S');
  Send(Cat({kStxB, Bytes(3000, 'a')}));
  const Events events = rig_.Take();
  EXPECT_EQ(events.back(), "relay close");
  for (const auto& e : events) EXPECT_EQ(e.find("relay msg"), std::string::npos);
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
  Send(kCr);
  EXPECT_EQ(rig_.Take(), (Events{"relay prompt", kPromptHex}));
}

TEST_P(MachineTest, OversizedDeclaredLengthEndsTheTransaction) {
  Open('E');
  Send(Cat({kStxB, B("9999"), Bytes(2995, 'a')}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_COUNTED);
  Send(B("a"));  // the 3,001st byte
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
  EXPECT_EQ(rig_.Take().back(), "relay close");
}

// Cases where how the bytes are spread over notifications matters.
class MachineBatchTest : public ::testing::Test {
 protected:
  EngineRig rig_;
};

TEST_F(MachineBatchTest, NakIsPassedOnThreeTimesAndTheFourthEndsTheTransaction) {
  rig_.Terminal(Cat({kCr, B("S"), kDest}));
  rig_.Terminal(Cat({kStxB, B("ab"), kEtxB, B("12")}));
  rig_.Take();
  for (int i = 0; i < 3; ++i) {
    rig_.Terminal(Bytes{0x15});
    EXPECT_EQ(rig_.Take(), (Events{"relay nak 15", "term 02 4F 4B 03 00 00"})) << i;
    EXPECT_EQ(rig_.session.machine().term_state(), TS_WAIT_ACK);
  }
  rig_.Terminal(Bytes{0x15});
  EXPECT_EQ(rig_.Take(), (Events{"relay close"}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
}

TEST_F(MachineBatchTest, AckHandsTheWholeBatchToTheRelay) {
  rig_.Terminal(Cat({kCr, B("S"), kDest}));
  rig_.Terminal(Cat({kStxB, B("ab"), kEtxB, B("12")}));
  rig_.Take();
  rig_.Terminal(B("AB\x06"));
  EXPECT_EQ(rig_.Take(), (Events{"relay ack 41 42 06", "relay close"}));
}

TEST_F(MachineBatchTest, FailedOpenLeavesTheRestOfTheBatchForTheNextNotification) {
  rig_.relay.open_results = {-1};
  rig_.Terminal(Cat({kCr, B("N"), kDest, kStxB, B("AB")}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
  EXPECT_EQ(rig_.Queued(), 3);
  rig_.Take();
  rig_.machine.OnTerminalData();
  EXPECT_EQ(rig_.Queued(), 0);
  EXPECT_EQ(rig_.Take(), (Events{"flag 0", "status AppStatus=0"}));
}

TEST_F(MachineBatchTest, FailedRelayClosesAndEndsTheBatch) {
  rig_.Terminal(Cat({kCr, B("S"), kDest}));
  rig_.relay.relay_results = {-1};
  rig_.relay.open = true;  // a failed reply read leaves the closing to the machine
  rig_.Terminal(Cat({kStxB, B("ab"), kEtxB, B("12"), kCr}));
  EXPECT_EQ(rig_.session.machine().term_state(), TS_IDLE);
  EXPECT_EQ(rig_.Queued(), 1) << "the CR waits for the next notification";
}

TEST_F(MachineBatchTest, FullBatchAsksForAnotherTurn) {
  const Bytes burst(3000, 'x');
  rig_.queue.PutAll(burst.data(), 3000);
  rig_.machine.OnTerminalData();
  EXPECT_EQ(rig_.Queued(), 3000 - TerminalMachine::kMaxBatchTake);
  platform::WindowMessage m;
  ASSERT_TRUE(rig_.posted.Take(m));
  EXPECT_EQ(m.message, 0x0401u);
  rig_.machine.OnTerminalData();
  EXPECT_EQ(rig_.Queued(), 0);
  EXPECT_FALSE(rig_.posted.Take(m));
  EXPECT_EQ(rig_.machine.batch()[TerminalMachine::kMaxBatchTake], 0) << "the batch text stays ended";
}

}  // namespace

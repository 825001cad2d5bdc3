// The request intake and the control message: what each request writes to
// the terminal, how the channel state changes, and what reaches the areas
// and status keys.
#include "engines/pos_channel.h"

#include <gtest/gtest.h>

#include "engine_rig.h"
#include "rurivo/shared.h"
#include "session_test_setter.h"

namespace {

using engine_fakes::B;
using engine_fakes::Cat;
using engine_fakes::EngineRig;
using engine_fakes::Events;
using engine_fakes::Hex;
using Bytes = std::vector<std::uint8_t>;
using namespace varnik;

Bytes Framed(const Bytes& request) {
  Bytes out = request;
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i < request.size(); ++i) lrc ^= request[i];
  out.push_back(lrc);
  return out;
}

struct CopyDataCase {
  const char* name;
  Bytes request;
  bool session_started;  // a network transaction has been opened
  Events events;
  int pos_active;
  int pos_kind;
};

class CopyDataTest : public ::testing::TestWithParam<CopyDataCase> {};

TEST_P(CopyDataTest, ClassifiesAndWrites) {
  const CopyDataCase& c = GetParam();
  EngineRig rig;
  varnik::SessionTestSetter::SetSessionStarted(rig.session, c.session_started ? 1 : 0);
  rig.queue.Put(0x55);  // a byte the terminal sent before
  EXPECT_EQ(rig.channel.OnCopyData(c.request.size(), c.request.data(), c.request.size()), 0);
  EXPECT_EQ(rig.Take(), c.events);
  EXPECT_EQ(rig.session.pos().pos_active(), c.pos_active);
  EXPECT_EQ(rig.session.pos().pos_kind(), c.pos_kind);
  if (!c.events.empty()) {
    EXPECT_EQ(rig.Queued(), 0) << "the byte from before the request is dropped";
  }
}

const Bytes kTarvoxCancel = {0x02, 'F', '0', '0', '0', '0', 0x03};
const Bytes kTarvoxCard = Cat({Bytes{0x02}, B("B0010"), B("0123456789"), Bytes{0x03}});
const Bytes kDirect = Cat({Bytes{0x02}, B("D1xyz"), Bytes{0x03}});
const Bytes kD0 = Cat({Bytes{0x02}, B("D0xyz"), Bytes{0x03}});
const Bytes kC5 = Cat({Bytes{0x02}, B("C5xyz"), Bytes{0x03}});
const Bytes kC0 = Cat({Bytes{0x02}, B("C0xyz"), Bytes{0x03}});
const Bytes kGeneral = {0x02, 'S', 'C', 0x1C, 0x03};
const Bytes kXs = Cat({Bytes{0x02}, B("XS12"), Bytes{0x03}});
const Bytes kGx = Cat({Bytes{0x02}, B("Gq12"), Bytes{0x03}});
const Bytes kAm = B("AM12");

INSTANTIATE_TEST_SUITE_P(
    Requests, CopyDataTest,
    ::testing::Values(
        CopyDataCase{"TarvoxCancelSendsOneEot", kTarvoxCancel, false, {"term 04"}, 0, kPosPrint},
        CopyDataCase{"CancelDuringANetworkTransactionDoesNothing", kTarvoxCancel, true, {}, 0, kPosPrint},
        CopyDataCase{"TarvoxCardRequest",
                     kTarvoxCard,
                     false,
                     {"status AppStatus=0", "term " + Hex(Framed(kTarvoxCard)), "flag 0"},
                     1,
                     kPosCard},
        CopyDataCase{"DirectCommandLeavesTheChannelIdle",
                     kDirect,
                     false,
                     {"status AppStatus=0", "term " + Hex(Framed(kDirect)), "flag 0"},
                     0,
                     kPosPrint},
        CopyDataCase{"DZeroIsACardRequest",
                     kD0,
                     false,
                     {"status AppStatus=0", "term " + Hex(Framed(kD0)), "flag 0"},
                     1,
                     kPosCard},
        CopyDataCase{"CFiveIsACancel", kC5, false, {"term 04"}, 0, kPosPrint},
        CopyDataCase{"CZeroIsACardRequest",
                     kC0,
                     false,
                     {"status AppStatus=0", "term " + Hex(Framed(kC0)), "flag 0"},
                     1,
                     kPosCard},
        CopyDataCase{"FramedScIsAGeneralRequest",
                     kGeneral,
                     false,
                     {"status AppStatus=0", "term 02 53 43 1C 03 0F", "flag 0"},
                     1,
                     kPosGeneral},
        CopyDataCase{"SSecondIsASignatureRequest",
                     kXs,
                     false,
                     {"status AppStatus=0", "term " + Hex(Framed(kXs)), "flag 0"},
                     1,
                     kPosSign},
        CopyDataCase{"GFirstIsASignatureRequest",
                     kGx,
                     false,
                     {"status AppStatus=0", "term " + Hex(Framed(kGx)), "flag 0"},
                     1,
                     kPosSign},
        CopyDataCase{"SingleAckIsUnframedData", {0x06}, false, {"term 06"}, 0, kPosPrint},
        CopyDataCase{"UnframedRunIsWrittenAsItIs", B("hello"), false, {"term 68 65 6C 6C 6F"}, 0, kPosPrint},
        CopyDataCase{"MSecondIsACardRequestEvenUnframed",
                     kAm,
                     false,
                     {"status AppStatus=0", "term " + Hex(Framed(kAm)), "flag 0"},
                     1,
                     kPosCard},
        CopyDataCase{"EmptyRequestWritesNothing", {}, false, {}, 0, kPosPrint}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A terminal may answer while the request's last bytes are still on the
// line: nothing it sends after the request's first byte went out is lost.
struct FastReplyCase {
  const char* name;
  Bytes request;           // by WM_COPYDATA, or empty for the control message
  std::int64_t operation;  // WM_SP_MSG operation when `request` is empty
};

class FastReplyTest : public ::testing::TestWithParam<FastReplyCase> {};

TEST_P(FastReplyTest, BytesThatArriveDuringTheWriteStay) {
  const FastReplyCase& c = GetParam();
  EngineRig rig;
  rig.files.print_file = B("ABC");
  rig.queue.Put(0x55);  // from before the request: dropped
  const Bytes reply = {0x06, 0x02, '1', '2', '3', '4', 0x03, 0x07};
  rig.terminal.during_write = [&] { rig.queue.PutAll(reply.data(), static_cast<int>(reply.size())); };
  if (c.request.empty()) {
    rig.channel.OnSpMsg(c.operation == rurivo::kSpSendPrintFile ? 3 : 6, c.operation);
  } else {
    rig.channel.OnCopyData(c.request.size(), c.request.data(), c.request.size());
  }
  EXPECT_EQ(rig.Queued(), static_cast<int>(reply.size()));
  std::uint8_t first = 0;
  ASSERT_EQ(rig.queue.Get(first), 1);
  EXPECT_EQ(first, 0x06);
}

INSTANTIATE_TEST_SUITE_P(Requests, FastReplyTest,
                         ::testing::Values(FastReplyCase{"CardRequest", kTarvoxCard, 0},
                                           FastReplyCase{"SignatureRequest", kXs, 0},
                                           FastReplyCase{"GeneralRequest", kGeneral, 0},
                                           FastReplyCase{"DirectCommand", kDirect, 0},
                                           FastReplyCase{"Cancel", kTarvoxCancel, 0},
                                           FastReplyCase{"Unframed", B("hello"), 0},
                                           FastReplyCase{"CardFrame", {}, rurivo::kSpSendCardFrame},
                                           FastReplyCase{"SignatureFrame", {}, rurivo::kSpSendSignFrame},
                                           FastReplyCase{"PrintFile", {}, rurivo::kSpSendPrintFile},
                                           FastReplyCase{"CancelOperation", {}, rurivo::kSpCancel}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The whole road: the answer that came during the write reaches the areas.
TEST(FastReply, CardAnswerDuringTheWriteIsHandedOver) {
  EngineRig rig;
  const Bytes reply = {0x06, 0x02, '1', '2', '3', '4', 0x03, 0x07};
  rig.terminal.during_write = [&] { rig.queue.PutAll(reply.data(), static_cast<int>(reply.size())); };
  rig.channel.OnCopyData(kTarvoxCard.size(), kTarvoxCard.data(), kTarvoxCard.size());
  rig.terminal.during_write = nullptr;
  rig.machine.OnTerminalData();
  EXPECT_EQ(rig.handoff.flag, '1');
  EXPECT_EQ(rig.session.pos().pos_active(), 0);
}

TEST(CopyData, CardFrameOfTarvoxGetsItsLrcAsTheEighteenthByte) {
  EngineRig rig;
  ASSERT_EQ(kTarvoxCard.size(), 17u);
  rig.channel.OnCopyData(17, kTarvoxCard.data(), kTarvoxCard.size());
  ASSERT_EQ(rig.terminal.written.size(), 18u);
  std::uint8_t lrc = 0;
  for (int i = 1; i <= 16; ++i) lrc ^= kTarvoxCard[static_cast<std::size_t>(i)];
  EXPECT_EQ(rig.terminal.written[17], lrc);
}

TEST(CopyData, EmptyRequestResetsTheSession) {
  EngineRig rig;
  varnik::SessionTestSetter::SetTermState(rig.session, TS_WAIT_ACK);
  varnik::SessionTestSetter::SetSessionStarted(rig.session, 1);
  rig.channel.OnCopyData(0, nullptr, 0);
  EXPECT_EQ(rig.session.machine().term_state(), TS_IDLE);
  EXPECT_EQ(rig.session.machine().session_started(), 0);
}

TEST(CopyData, RequestAboveTheLimitIsRefusedAndChangesNothing) {
  EngineRig rig;
  varnik::SessionTestSetter::SetPosActive(rig.session, 1);
  varnik::SessionTestSetter::SetPosKind(rig.session, kPosSign);
  varnik::SessionTestSetter::SetPosStage(rig.session, POS_ACCEPTED);
  rig.queue.Put(0x55);
  const Bytes too_long = Cat({Bytes{0x02, 'M', 'S'}, Bytes(3995, 'a'), Bytes{0x03}});
  ASSERT_EQ(too_long.size(), 3999u);
  EXPECT_EQ(rig.channel.OnCopyData(0, too_long.data(), too_long.size()), PosChannel::kRefused);
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_EQ(rig.session.pos().pos_active(), 1);
  EXPECT_EQ(rig.session.pos().pos_kind(), kPosSign);
  EXPECT_EQ(rig.session.pos().pos_stage(), POS_ACCEPTED);
  EXPECT_EQ(rig.Queued(), 1);

  const Bytes longest = Cat({Bytes{0x02, 'M', 'S'}, Bytes(3994, 'a'), Bytes{0x03}});
  ASSERT_EQ(longest.size(), 3998u);
  EXPECT_EQ(rig.channel.OnCopyData(0, longest.data(), longest.size()), 0);
  EXPECT_EQ(rig.terminal.written.size(), 3999u) << "3,998 bytes and their LRC";
}

struct SpMsgCase {
  const char* name;
  std::uint64_t wparam;
  std::int64_t lparam;
  Events events;
  int pos_active;
  int pos_kind;
};

class SpMsgTest : public ::testing::TestWithParam<SpMsgCase> {};

TEST_P(SpMsgTest, PurgesThenActs) {
  const SpMsgCase& c = GetParam();
  EngineRig rig;
  rig.files.print_file = B("ABC");
  rig.queue.Put(0x55);
  EXPECT_EQ(rig.channel.OnSpMsg(c.wparam, c.lparam), 0);
  EXPECT_EQ(rig.Take(), c.events);
  EXPECT_EQ(rig.session.pos().pos_active(), c.pos_active);
  EXPECT_EQ(rig.session.pos().pos_kind(), c.pos_kind);
  EXPECT_EQ(rig.session.pos().pos_stage(), POS_WAIT_ACK);
  EXPECT_EQ(rig.Queued(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SpMsgTest,
    ::testing::Values(
        SpMsgCase{"CardFrame",
                  6,
                  0,
                  {"status AppStatus=0", "purge", "term 02 4D 53 1C 03 01", "flag 0"},
                  1,
                  kPosCard},
        SpMsgCase{"SignatureFrame",
                  6,
                  1,
                  {"status AppStatus=0", "purge", "term 02 53 43 1C 03 0F", "flag 0"},
                  1,
                  kPosSign},
        SpMsgCase{"ShortCountWritesPartOfTheFrame",
                  3,
                  0,
                  {"status AppStatus=0", "purge", "term 02 4D 53", "flag 0"},
                  1,
                  kPosCard},
        SpMsgCase{
            "PrintFilePaddedWithZeros", 5, 2, {"purge", "print-file", "term 41 42 43 00 00"}, 1, kPosPrint},
        SpMsgCase{"Nothing", 6, 3, {"purge"}, 0, kPosPrint},
        SpMsgCase{"Cancel",
                  0,
                  4,
                  {"purge", "term 04", "status CardStatus=2", "status SignStatus=2", "status AppStatus=2"},
                  0,
                  kPosPrint},
        SpMsgCase{"AnswerTaken", 0, 5, {"purge", "flag 0"}, 0, kPosPrint},
        SpMsgCase{"Unknown", 0, 6, {"purge"}, 0, kPosPrint},
        SpMsgCase{"NegativeUnknown", 0, -1, {"purge"}, 0, kPosPrint}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SpMsg, MissingPrintFileWritesNothingAndKeepsTheChannel) {
  EngineRig rig;
  rig.files.print_file_exists = false;
  varnik::SessionTestSetter::SetPosActive(rig.session, 1);
  varnik::SessionTestSetter::SetPosKind(rig.session, kPosCard);
  rig.channel.OnSpMsg(10, rurivo::kSpSendPrintFile);
  EXPECT_EQ(rig.Take(), (Events{"purge", "print-file"}));
  EXPECT_EQ(rig.session.pos().pos_active(), 1);
  EXPECT_EQ(rig.session.pos().pos_kind(), kPosCard);
}

TEST(SpMsg, CountAboveTheBufferIsRefusedAndChangesNothing) {
  for (std::int64_t op : {0, 1, 2}) {
    EngineRig rig;
    rig.queue.Put(0x55);
    varnik::SessionTestSetter::SetPosStage(rig.session, POS_COLLECT);
    EXPECT_EQ(rig.channel.OnSpMsg(3001, op), PosChannel::kRefused) << op;
    EXPECT_TRUE(rig.Take().empty()) << op;
    EXPECT_EQ(rig.Queued(), 1) << op;
    EXPECT_EQ(rig.session.pos().pos_stage(), POS_COLLECT) << op;
  }
  EngineRig rig;
  EXPECT_EQ(rig.channel.OnSpMsg(3000, 0), 0);
  ASSERT_EQ(rig.terminal.written.size(), 3000u);
  EXPECT_EQ(rig.terminal.written[5], 0x01);
  EXPECT_EQ(rig.terminal.written[6], 0x00);
  // Operations that take no count accept any wParam.
  EXPECT_EQ(rig.channel.OnSpMsg(~0ull, 5), 0);
}

// ---- A status file that cannot be written (a full disk) --------------------

class RecordingLog final : public ILogWriter {
 public:
  int WriteLog(std::string_view text) override {
    lines.emplace_back(text);
    return 1;
  }
  std::vector<std::string> lines;
};

class RecordingNotice final : public IStatusNotice {
 public:
  void OnStatusFileState(StatusFileState state) override { states.push_back(state); }
  std::vector<StatusFileState> states;
};

struct RefusedRequestCase {
  const char* name;
  Bytes request;           // by WM_COPYDATA, or empty for the control message
  std::int64_t operation;  // WM_SP_MSG operation when `request` is empty
};

class RefusedRequestTest : public ::testing::TestWithParam<RefusedRequestCase> {
 protected:
  std::int64_t Send(EngineRig& rig) const {
    const RefusedRequestCase& c = GetParam();
    if (c.request.empty()) return rig.channel.OnSpMsg(6, c.operation);
    return rig.channel.OnCopyData(c.request.size(), c.request.data(), c.request.size());
  }
};

// Every request that marks the status file with "AppStatus" = "0" is refused
// when that can be neither written nor the file taken away (a read-only
// disk): nothing reaches the terminal, the areas and the pending request
// stay as they were, and the log and the notice say so once for the whole
// run of refusals.
TEST_P(RefusedRequestTest, NeverReachesTheTerminalWhenTheStatusCannotSayZero) {
  EngineRig rig;
  RecordingLog log;
  rig.channel.SetLog(&log);
  rig.handoff.flag = '1';  // the last answer, not yet taken
  varnik::SessionTestSetter::SetPosActive(rig.session, 1);
  varnik::SessionTestSetter::SetPosKind(rig.session, kPosSign);
  varnik::SessionTestSetter::SetPosStage(rig.session, POS_ACCEPTED);
  rig.queue.Put(0x55);
  rig.handoff.fail_status_writes = true;
  rig.handoff.fail_forget = true;
  RecordingNotice notice;
  rig.channel.SetStatusNotice(&notice);

  EXPECT_EQ(Send(rig), PosChannel::kRefused);
  EXPECT_EQ(rig.Take(), (Events{"status AppStatus=0 FAILED", "forget status FAILED"}));
  EXPECT_TRUE(rig.terminal.written.empty());
  EXPECT_EQ(rig.handoff.flag, '1');
  EXPECT_EQ(rig.session.pos().pos_active(), 1);
  EXPECT_EQ(rig.session.pos().pos_kind(), kPosSign);
  EXPECT_EQ(rig.session.pos().pos_stage(), POS_ACCEPTED);
  EXPECT_EQ(rig.Queued(), 1) << "not even the queue is cleared";
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("refused (result -1)"), std::string::npos) << log.lines[0];

  EXPECT_EQ(Send(rig), PosChannel::kRefused);
  EXPECT_EQ(Send(rig), PosChannel::kRefused);
  EXPECT_EQ(log.lines.size(), 1u) << "a run of refusals is said once";
  EXPECT_EQ(notice.states, (std::vector<StatusFileState>{StatusFileState::kRefusing}));
  EXPECT_NE(rig.handoff.note.find("refused"), std::string::npos) << rig.handoff.note;

  // The disk has room again: the request goes, and the log says so.
  rig.handoff.fail_status_writes = false;
  rig.Take();
  EXPECT_EQ(Send(rig), 0);
  EXPECT_FALSE(rig.terminal.written.empty());
  EXPECT_EQ(rig.handoff.flag, '0');
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[1].find("after 3 refused"), std::string::npos) << log.lines[1];
  EXPECT_EQ(notice.states,
            (std::vector<StatusFileState>{StatusFileState::kRefusing, StatusFileState::kWritten}));
}

// A full disk (or something else at the status file's place): "AppStatus" =
// "0" cannot be written, but the file can be taken away, so that no reader
// finds the last answer's "1" there. The request goes as any other (its
// answer travels through the areas, which need no disk), and the change is
// said once, in the log and to the notice, and once more when the file
// takes the marks again.
TEST_P(RefusedRequestTest, GoesWithoutTheStatusFileWhenThatCanBeTakenAway) {
  EngineRig rig;
  RecordingLog log;
  rig.channel.SetLog(&log);
  RecordingNotice notice;
  rig.channel.SetStatusNotice(&notice);
  rig.handoff.flag = '1';  // the last answer, not yet taken
  rig.handoff.fail_status_writes = true;

  EXPECT_EQ(Send(rig), 0);
  const Events events = rig.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "status AppStatus=0 FAILED");
  EXPECT_EQ(events[1], "forget status");
  EXPECT_NE(std::find(events.begin(), events.end(), "flag 0"), events.end());
  EXPECT_FALSE(rig.terminal.written.empty());
  EXPECT_EQ(rig.handoff.flag, '0');
  EXPECT_EQ(Send(rig), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("served through the shared areas"), std::string::npos) << log.lines[0];
  EXPECT_EQ(notice.states, (std::vector<StatusFileState>{StatusFileState::kAreasOnly}));
  EXPECT_NE(rig.handoff.note.find("served through the shared areas"), std::string::npos) << rig.handoff.note;

  rig.handoff.fail_status_writes = false;
  EXPECT_EQ(Send(rig), 0);
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(notice.states,
            (std::vector<StatusFileState>{StatusFileState::kAreasOnly, StatusFileState::kWritten}));
  EXPECT_EQ(rig.handoff.note, "") << "nothing keeps the agent from its work any more";
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRequestTest,
                         ::testing::Values(RefusedRequestCase{"CardRequest", kTarvoxCard, 0},
                                           RefusedRequestCase{"SignatureRequest", kXs, 0},
                                           RefusedRequestCase{"GeneralRequest", kGeneral, 0},
                                           RefusedRequestCase{"DirectCommand", kDirect, 0},
                                           RefusedRequestCase{"CardFrame", {}, rurivo::kSpSendCardFrame},
                                           RefusedRequestCase{
                                               "SignatureFrame", {}, rurivo::kSpSendSignFrame}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What writes no "AppStatus" = "0" is not held up by the status file.
TEST(RefusedRequest, RequestsThatWriteNoZeroStillGo) {
  EngineRig rig;
  rig.handoff.fail_status_writes = true;
  rig.files.print_file = B("ABC");
  EXPECT_EQ(rig.channel.OnCopyData(kTarvoxCancel.size(), kTarvoxCancel.data(), kTarvoxCancel.size()), 0);
  EXPECT_EQ(rig.channel.OnCopyData(5, B("hello").data(), 5), 0);
  EXPECT_EQ(rig.channel.OnSpMsg(3, rurivo::kSpSendPrintFile), 0);
  EXPECT_EQ(rig.channel.OnSpMsg(0, rurivo::kSpAnswerTaken), 0);
  EXPECT_EQ(Hex(rig.terminal.written), "04 68 65 6C 6C 6F 41 42 43");
}

}  // namespace

// The relay's rules over a scripted VAN link, without a socket: which
// connection each mode opens, the greetings and their session key, the mode
// "E" length prefix and receipt, the classes of a reply, the terminal's ACK
// and NAK passed on, and the NAK count through the transaction machine.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "core/frame.h"
#include "engine_fakes.h"
#include "engines/pos_reply_reader.h"
#include "engines/terminal_machine.h"
#include "link/receive_queue.h"
#include "network/van_relay.h"
#include "seed/seed.h"
#include "session_test_setter.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using engine_fakes::Events;
using engine_fakes::Hex;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What an action asks for, as the tests write it: "connect tls
// 10.0.0.1:443", "send 02 41", "receive-exactly 5 within 10", "receive up to
// 2048", "close", "done 1".
std::string Describe(const varnik::VanAction& a) {
  using Kind = varnik::VanAction::Kind;
  switch (a.kind) {
    case Kind::kConnect:
      return std::string("connect ") + (a.link == varnik::VanLinkKind::kTls ? "tls " : "plain ") + a.address +
             ":" + std::to_string(a.port);
    case Kind::kSend: return "send " + Hex(a.bytes.data(), a.bytes.size());
    case Kind::kReceiveExactly:
      return "receive-exactly " + std::to_string(a.length) + " within " + std::to_string(a.seconds);
    case Kind::kReceiveSome: return "receive up to " + std::to_string(a.into.size());
    case Kind::kClose: return "close";
    case Kind::kDone: return "done " + std::to_string(a.result);
  }
  return "?";
}

// The link as the relay drives it: every action is logged as Describe
// writes it, and each receive hands out the next scripted answer (an empty
// script: a failed read).
class ScriptedLink final : public varnik::IVanLink {
 public:
  struct Answer {
    std::int16_t result = -1;  // the outcome (bytes below when > 0)
    Bytes bytes;
  };

  varnik::VanOutcome Perform(const varnik::VanAction& a) override {
    log.push_back(Describe(a));
    switch (a.kind) {
      case varnik::VanAction::Kind::kConnect: open = connect_result >= 0; return {connect_result};
      case varnik::VanAction::Kind::kSend:
        sent.assign(a.bytes.begin(), a.bytes.end());
        return {static_cast<std::int16_t>(open ? a.bytes.size() : -1)};
      case varnik::VanAction::Kind::kReceiveExactly:
      case varnik::VanAction::Kind::kReceiveSome: return {Fill(a.into)};
      case varnik::VanAction::Kind::kClose: open = false; return {0};
      case varnik::VanAction::Kind::kDone: ADD_FAILURE() << "the relay asked to carry out its end"; break;
    }
    return {-1};
  }

  std::int16_t connect_result = 0;
  std::deque<Answer> answers;
  std::vector<std::string> log;
  Bytes sent;  // the last send
  bool open = false;

 private:
  std::int16_t Fill(std::span<std::uint8_t> into) {
    if (answers.empty()) return -1;
    const Answer a = answers.front();
    answers.pop_front();
    if (a.result > 0) {
      EXPECT_LE(a.bytes.size(), into.size()) << "an answer larger than the read";
      std::memcpy(into.data(), a.bytes.data(), std::min(a.bytes.size(), into.size()));
    }
    return a.result;
  }
};

// The configured VAN server, as the settings file would give it.
class ConfiguredServer final : public varnik::ISettingsStore {
 public:
  explicit ConfiguredServer(varnik::Settings& settings) : settings_(settings) {}
  int LoadSettings() override {
    ++loads;
    std::snprintf(settings_.m_VanIp.data(), settings_.m_VanIp.size(), "%s", address.c_str());
    settings_.m_VanPort = 5000;
    return 1;
  }
  int SaveSettings() override { return 1; }
  int loads = 0;
  std::string address = "10.9.8.7";  // as the view reads it: 15 characters

 private:
  varnik::Settings& settings_;
};

ScriptedLink::Answer Got(const Bytes& bytes) { return {static_cast<std::int16_t>(bytes.size()), bytes}; }

// 192.168.1.10 port 443, as the terminal names a destination.
const std::string kDestination = "19216800101000443";
const std::string kSeedGreeting = "Eabcdefghijklmnop";  // the key: the 16 bytes after "E"
const std::string kTlsGreeting = "Tqrstuvwxyz012345";

struct RelayRig {
  RelayRig() : store(settings), relay(session, terminal, settings, store, link, 10) {}

  // The session as the machine leaves it before OpenVanSession.
  void Prepare(std::uint8_t mode, const std::string& destination = kDestination) {
    session.ResetSession();
    varnik::SessionTestSetter::SetVanMode(session, mode);
    varnik::SessionTestSetter::HoldMessage(session, destination.data(), destination.size());
  }
  std::int16_t Open(std::uint8_t mode, const std::string& destination = kDestination) {
    Prepare(mode, destination);
    return relay.OpenVanSession();
  }
  // The message in the session's buffer, as the machine collects it.
  void Hold(const Bytes& message) {
    varnik::SessionTestSetter::HoldMessage(session, message.data(), message.size());
  }
  std::int16_t Relay(const Bytes& message) {
    Hold(message);
    return relay.RelayToVan(session.machine().msg_buf().data(), session.machine().msg_len());
  }
  Bytes TakeWritten() {
    Bytes out;
    out.swap(terminal.written);
    return out;
  }

  Events events;
  engine_fakes::RecordingTerminal terminal{events};
  varnik::TerminalSession session;
  varnik::Settings settings;
  ConfiguredServer store;
  ScriptedLink link;
  varnik::VanRelay relay;
};

Bytes SeedSeal(const std::string& key_text, const Bytes& plain) {
  varnik::SeedRoundKey round_key{};
  std::uint8_t key[varnik::kSeedKeySize] = {};
  std::memcpy(key, key_text.data(), std::min<std::size_t>(key_text.size(), sizeof key));
  varnik::SeedEncRoundKey(round_key, key);
  Bytes out(plain.size() + varnik::kSeedBlockSize);
  const int n = varnik::SeedEncrypt(plain.data(), out.data(), static_cast<int>(plain.size()), round_key,
                                    static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Bytes SeedOpen(const std::string& key_text, const Bytes& sealed) {
  varnik::SeedRoundKey round_key{};
  std::uint8_t key[varnik::kSeedKeySize] = {};
  std::memcpy(key, key_text.data(), std::min<std::size_t>(key_text.size(), sizeof key));
  varnik::SeedEncRoundKey(round_key, key);
  Bytes out(sealed.size());
  const int n = varnik::SeedDecrypt(sealed.data(), out.data(), static_cast<int>(sealed.size()), round_key);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// ---- The machine driven by hand ----------------------------------------------

// One step of an operation: the action the relay must ask for, then the
// outcome fed back, with `bytes` put where the action says.
struct Step {
  std::string action;
  std::int16_t outcome = 0;
  Bytes bytes{};
};

// Drives `action` through `steps`, the last of which is the operation's end.
void DriveSteps(varnik::VanRelay& relay, varnik::VanAction action, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    ASSERT_EQ(Describe(action), step.action) << "step " << i;
    if (action.kind == varnik::VanAction::Kind::kDone) {
      ASSERT_EQ(i + 1, steps.size()) << "the operation ended before its last step";
      return;
    }
    ASSERT_LE(step.bytes.size(), action.into.size()) << "step " << i;
    std::copy(step.bytes.begin(), step.bytes.end(), action.into.begin());
    action = relay.Feed({step.outcome});
  }
  ADD_FAILURE() << "the steps ended before the operation: " << Describe(action);
}

Step Received(const std::string& action, const Bytes& bytes) {
  return {action, static_cast<std::int16_t>(bytes.size()), bytes};
}

// ---- Connections and greetings ------------------------------------------------

struct GreetingCase {
  const char* name;
  std::uint8_t mode;
  std::vector<Step> steps;
  Bytes to_terminal;
};

// Test names, not bytes, in the listings.
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class GreetingTest : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(GreetingTest, ConnectsAndPassesTheGreetingOn) {
  const GreetingCase& c = GetParam();
  RelayRig rig;
  rig.Prepare(c.mode);
  DriveSteps(rig.relay, rig.relay.StartOpen(), c.steps);
  EXPECT_EQ(Hex(rig.TakeWritten()), Hex(c.to_terminal));
  EXPECT_EQ(rig.session.machine().van_connected(), 1) << "set once connected, before the greeting";
  EXPECT_TRUE(rig.link.log.empty()) << "driven by hand, nothing goes through the link";
}

const char kRelease[] = "close";
const char kPlainTo[] = "connect plain 192.168.1.10:443";
const char kTlsTo[] = "connect tls 192.168.1.10:443";
const char kFiveBytes[] = "receive-exactly 5 within 10";
const char kSeventeenBytes[] = "receive-exactly 17 within 10";
const char kOneRead[] = "receive up to 2048";

INSTANTIATE_TEST_SUITE_P(
    Modes, GreetingTest,
    ::testing::Values(
        GreetingCase{"PlainPassesFiveBytes",
                     'N',
                     {{kRelease}, {kPlainTo}, Received(kFiveBytes, B("HELLO")), {"done 1"}},
                     B("HELLO")},
        GreetingCase{"PlainSilentIsRefused",
                     'N',
                     {{kRelease}, {kPlainTo}, {kFiveBytes, 0}, {"close"}, {"done -1"}},
                     {}},
        GreetingCase{"PlainClosedByThePeerIsRefused",
                     'N',
                     {{kRelease}, {kPlainTo}, {kFiveBytes, -1}, {"close"}, {"done -1"}},
                     {}},
        GreetingCase{"PlainReadErrorIsRefused",
                     'N',
                     {{kRelease}, {kPlainTo}, {kFiveBytes, -2}, {"close"}, {"done -1"}},
                     {}},
        GreetingCase{"SeedPassesTheFirstByte",
                     'E',
                     {{kRelease}, {kPlainTo}, Received(kSeventeenBytes, B(kSeedGreeting)), {"done 1"}},
                     B("E")},
        GreetingCase{"SeedKeyWithAZeroIsRefused",
                     'E',
                     {{kRelease},
                      {kPlainTo},
                      Received(kSeventeenBytes, Cat({B("Eabc"), Bytes{0}, B("efghijklmnop")})),
                      {"close"},
                      {"done -1"}},
                     {}},
        GreetingCase{"TlsPassesTheFirstCharacter",
                     'S',
                     {{kRelease}, {kTlsTo}, Received(kOneRead, B(kTlsGreeting)), {"done 1"}},
                     B("T")},
        GreetingCase{"TlsShortGreetingIsRefused",
                     'S',
                     {{kRelease}, {kTlsTo}, Received(kOneRead, B("Tshort")), {"close"}, {"done -1"}},
                     {}},
        // The greeting is a text: a zero byte ends it.
        GreetingCase{"TlsTextEndsAtItsFirstZero",
                     'S',
                     {{kRelease},
                      {kTlsTo},
                      Received(kOneRead, Cat({B("Tqrs"), Bytes{0}, B("tuvwxyz0123456789")})),
                      {"close"},
                      {"done -1"}},
                     {}},
        GreetingCase{"TlsFailedReadIsRefused",
                     'S',
                     {{kRelease}, {kTlsTo}, {kOneRead, -1}, {"close"}, {"done -1"}},
                     {}},
        GreetingCase{
            "OtherModeUsesTheConfiguredServer",
            0x06,
            {{kRelease}, {"connect tls 10.9.8.7:5000"}, Received(kOneRead, B(kTlsGreeting)), {"done 1"}},
            B("T")}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Greeting, AFailedConnectionWritesNothing) {
  for (const std::uint8_t mode : {'N', 'E', 'S', '0'}) {
    RelayRig rig;
    rig.link.connect_result = -1;
    EXPECT_EQ(rig.Open(mode), -1) << mode;
    EXPECT_TRUE(rig.TakeWritten().empty()) << mode;
    EXPECT_EQ(rig.session.machine().van_connected(), 0) << mode;
    EXPECT_EQ(rig.store.loads, mode == '0' ? 1 : 0) << mode;
  }
}

// A record whose VAN address sets no server (blanks, or the "0.0.0.0" older
// Windows builds wrote for an empty field), or a terminal that names
// 0.0.0.0: nothing is dialled on any system (Linux would reach this PC
// itself), and the transaction fails as a refused connection does.
TEST(Greeting, NoServerSetDialsNothing) {
  struct Case {
    std::uint8_t mode;
    std::string configured;
    std::string destination;
  };
  const std::string blanks(15, ' ');
  for (const Case& c : {Case{'0', blanks, kDestination}, Case{'0', "0.0.0.0        ", kDestination},
                        Case{'0', "", kDestination}, Case{'N', "10.9.8.7", "00000000000000443"},
                        Case{'S', "10.9.8.7", "00000000000000443"}}) {
    RelayRig rig;
    rig.store.address = c.configured;
    EXPECT_EQ(rig.Open(c.mode, c.destination), -1) << c.mode << " [" << c.configured << "]";
    EXPECT_EQ(rig.link.log, std::vector<std::string>{"close"}) << "only the release of an earlier link";
    EXPECT_TRUE(rig.TakeWritten().empty());
    EXPECT_EQ(rig.session.machine().van_connected(), 0);
  }
}

// ---- Messages: prefix, cipher, receipt ------------------------------------

const Bytes kMessage = {0x02, 'A', 'B', '1', '2', 0x03, 'x', 'y'};

TEST(Message, ModeNGoesAsItIs) {
  RelayRig rig;
  rig.link.answers = {Got(B("HELLO")), Got(B("\x02REPLY-FOR-MODE-N-0000\x03zz"))};
  ASSERT_EQ(rig.Open('N'), 1);
  rig.TakeWritten();
  EXPECT_EQ(rig.Relay(kMessage), 1);
  EXPECT_EQ(rig.link.sent, kMessage);
  EXPECT_EQ(rig.TakeWritten(), B("\x02REPLY-FOR-MODE-N-0000\x03zz"));
}

TEST(Message, ModeEHasTheCiphertextsLengthInFrontAndAwaitsItsReceipt) {
  RelayRig rig;
  const Bytes reply_plain = B("\x02OK-REPLY-0123456789\x03zz");
  rig.link.answers = {Got(B(kSeedGreeting)), Got({0x06}), Got(SeedSeal("abcdefghijklmnop", reply_plain))};
  ASSERT_EQ(rig.Open('E'), 1);
  rig.TakeWritten();
  EXPECT_EQ(rig.Relay(kMessage), 1);
  const Bytes sealed = SeedSeal("abcdefghijklmnop", kMessage);
  ASSERT_EQ(sealed.size(), 16u);
  EXPECT_EQ(rig.link.sent, Cat({B("0016"), sealed}));
  EXPECT_EQ(SeedOpen("abcdefghijklmnop", Bytes(rig.link.sent.begin() + 4, rig.link.sent.end())), kMessage);
  // The receipt's ACK, then the decrypted reply.
  EXPECT_EQ(rig.TakeWritten(), Cat({Bytes{0x06}, reply_plain}));
}

TEST(Message, ModeECodesWithoutReceiptReadNone) {
  for (const char* code : {"NI", "SC", "CU"}) {
    RelayRig rig;
    const Bytes message = {
        0x02, static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]), 0x03, 'x', 'y'};
    rig.link.answers = {Got(B(kSeedGreeting)), Got({0x05})};
    ASSERT_EQ(rig.Open('E'), 1);
    rig.link.log.clear();
    EXPECT_EQ(rig.Relay(message), 1) << code;
    ASSERT_EQ(rig.link.log.size(), 2u) << code;
    EXPECT_EQ(rig.link.log[1], "receive up to 2048") << code << ": one read, the reply's";
  }
}

TEST(Message, TlsModesSendTheCiphertextAlone) {
  RelayRig rig;
  // Twenty bytes and more of ciphertext are data whatever their first byte.
  const Bytes reply_plain = B("\x02DONE-0123456789-ABCDEF\x03zz");
  rig.link.answers = {Got(B(kTlsGreeting)), Got(SeedSeal("qrstuvwxyz012345", reply_plain))};
  ASSERT_EQ(rig.Open('S'), 1);
  rig.TakeWritten();
  EXPECT_EQ(rig.Relay(kMessage), 1);
  EXPECT_EQ(rig.link.sent, SeedSeal("qrstuvwxyz012345", kMessage));
  EXPECT_EQ(rig.TakeWritten(), reply_plain);
}

TEST(Message, LongerThanItsCiphertextCanHoldIsRefusedUnsent) {
  for (const std::uint8_t mode : {'N', 'E', 'S'}) {
    RelayRig rig;
    rig.link.answers = {Got(B(mode == 'N' ? "HELLO" : mode == 'E' ? kSeedGreeting : kTlsGreeting))};
    ASSERT_EQ(rig.Open(mode), 1);
    rig.link.log.clear();
    const Bytes too_long(static_cast<std::size_t>(varnik::MaxRelayLength(mode) + 1), 'a');
    EXPECT_EQ(rig.Relay(too_long), -1) << mode;
    EXPECT_EQ(rig.link.log, (std::vector<std::string>{"close"})) << mode;
  }
}

// ---- Replies ---------------------------------------------------------------

struct ReplyCase {
  const char* name;
  std::uint8_t mode;
  ScriptedLink::Answer reply;
  std::int16_t result;
  Bytes to_terminal;
  bool closed;
};

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, ClassifiedAndPassedOn) {
  const ReplyCase& c = GetParam();
  RelayRig rig;
  rig.link.answers = {Got(B(c.mode == 'N' ? "HELLO" : kTlsGreeting)), c.reply};
  ASSERT_EQ(rig.Open(c.mode), 1);
  rig.TakeWritten();
  rig.link.log.clear();
  EXPECT_EQ(rig.Relay(kMessage), c.result);
  EXPECT_EQ(Hex(rig.TakeWritten()), Hex(c.to_terminal));
  EXPECT_EQ(!rig.link.open, c.closed);
  EXPECT_EQ(rig.session.machine().van_connected(), 0) << "the relay resets the session before the reply";
}

const Bytes kLongNakLed = Cat({Bytes{0x15}, Bytes(19, 'n')});

INSTANTIATE_TEST_SUITE_P(
    Classes, ReplyTest,
    ::testing::Values(
        ReplyCase{"ShortEnqGoesAlone", 'S', Got({0x05, 'x', 'y'}), 1, {0x05}, false},
        ReplyCase{"ShortNakAsksForTheMessageAgain", 'S', Got({0x15}), 0, {0x15}, false},
        ReplyCase{"ShortDleEndsTheExchangeWithItsThreeBytes",
                  'S',
                  Got({0x10, 'a', 'b', 'c'}),
                  -1,
                  {0x10, 'a', 'b'},
                  false},
        ReplyCase{"LongNakLedReplyIsData", 'N', Got(kLongNakLed), 1, kLongNakLed, false},
        ReplyCase{"UndecryptableReplyReachesNobody", 'S', Got(B("not a multiple of sixteen")), -1, {}, true},
        ReplyCase{"FailedReadEndsTheExchange", 'S', {-1, {}}, -1, {}, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The terminal's ACK and NAK ----------------------------------------------

TEST(TerminalAnswer, AckIsPassedOnWithTheServersLastWordAndCloses) {
  RelayRig rig;
  rig.link.answers = {Got(B(kTlsGreeting)), Got(B("bye"))};
  ASSERT_EQ(rig.Open('S'), 1);
  rig.TakeWritten();
  rig.link.log.clear();
  EXPECT_EQ(rig.relay.RelayAck("\x06"), 1);
  EXPECT_EQ(rig.link.log, (std::vector<std::string>{"send 06", "receive up to 2048", "close"}));
  EXPECT_EQ(rig.TakeWritten(), B("bye"));
}

// Each NAK of the terminal fetches the reply again; the fourth for one reply
// ends the transaction: counted by the machine, over the real relay.
TEST(TerminalAnswer, TheFourthNakForOneReplyClosesTheConnection) {
  RelayRig rig;
  varnik::CReceiveQueue queue;
  engine_fakes::RecordingHandoff handoff(rig.events);
  engine_fakes::RecordingFiles files(rig.events);
  testing_support::FakeClock clock;
  testing_support::RecordingNotifier notifier;
  varnik::PosReplyReader reader(rig.session, queue, rig.terminal, handoff, files, clock, notifier);
  varnik::TerminalMachine machine(rig.session, queue, rig.terminal, handoff, rig.relay, reader, clock,
                                  nullptr);
  const auto feed = [&](const Bytes& bytes) {
    queue.PutAll(bytes.data(), static_cast<int>(bytes.size()));
    machine.OnTerminalData();
  };
  const Bytes reply = SeedSeal("qrstuvwxyz012345", B("\x02REPLY-0123456789-ABCDEF\x03zz"));
  rig.link.answers = {Got(B(kTlsGreeting)), Got(reply), Got(reply), Got(reply), Got(reply)};
  feed(Cat({B("\rS"), B(kDestination), B("\n")}));
  feed(kMessage);
  ASSERT_EQ(rig.session.machine().term_state(), varnik::TS_WAIT_ACK);
  rig.link.log.clear();
  for (int nak = 1; nak <= 3; ++nak) {
    feed({0x15});
    EXPECT_EQ(rig.session.machine().term_state(), varnik::TS_WAIT_ACK) << nak;
    EXPECT_TRUE(rig.link.open) << nak;
  }
  EXPECT_EQ(rig.link.log,
            (std::vector<std::string>{"send 15", kOneRead, "send 15", kOneRead, "send 15", kOneRead}));
  feed({0x15});
  EXPECT_EQ(rig.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_FALSE(rig.link.open);
  EXPECT_EQ(rig.link.log.back(), "close");
}

// An empty batch text is a failed send: nothing goes out, and nothing is
// read for it.
TEST(TerminalAnswer, EmptyTextIsAFailedSend) {
  RelayRig rig;
  rig.link.answers = {Got(B(kTlsGreeting))};
  ASSERT_EQ(rig.Open('S'), 1);
  rig.link.log.clear();
  EXPECT_EQ(rig.relay.RelayNak(""), -1);
  EXPECT_TRUE(rig.link.log.empty());
  EXPECT_EQ(rig.relay.RelayAck(""), 1);
  EXPECT_EQ(rig.link.log, std::vector<std::string>{"close"});
}

// The server's last word is a text: what follows a zero byte is not passed on.
TEST(TerminalAnswer, AcksAnswerEndsAtItsFirstZero) {
  for (const auto& [answer, to_terminal] : std::vector<std::pair<Bytes, Bytes>>{
           {Cat({B("by"), Bytes{0}, B("e")}), B("by")}, {Cat({Bytes{0}, B("bye")}), {}}}) {
    RelayRig rig;
    rig.link.answers = {Got(B(kTlsGreeting)), Got(answer)};
    ASSERT_EQ(rig.Open('S'), 1);
    rig.TakeWritten();
    EXPECT_EQ(rig.relay.RelayAck("\x06"), 1);
    EXPECT_EQ(Hex(rig.TakeWritten()), Hex(to_terminal));
  }
}

// ---- A whole transaction, action by action -------------------------------------

TEST(Steps, ModeETransactionActionByAction) {
  RelayRig rig;
  const std::string key = "abcdefghijklmnop";
  rig.Prepare('E');
  DriveSteps(rig.relay, rig.relay.StartOpen(),
             {{kRelease}, {kPlainTo}, Received(kSeventeenBytes, B(kSeedGreeting)), {"done 1"}});
  EXPECT_EQ(rig.session.machine().van_connected(), 1);

  rig.Hold(kMessage);
  const Bytes sent = Cat({B("0016"), SeedSeal(key, kMessage)});
  const Bytes reply_plain = B("\x02OK-REPLY-0123456789\x03zz");
  DriveSteps(rig.relay,
             rig.relay.StartRelay(rig.session.machine().msg_buf().data(), rig.session.machine().msg_len()),
             {{"send " + Hex(sent), static_cast<std::int16_t>(sent.size())},
              Received(kOneRead, {0x06}),
              Received(kOneRead, SeedSeal(key, reply_plain)),
              {"done 1"}});
  EXPECT_EQ(rig.session.machine().van_connected(), 0) << "the session reset before the reply";

  DriveSteps(rig.relay, rig.relay.StartAck("ab\x06"),
             {{"send 61 62 06", 3}, Received(kOneRead, B("bye")), {"close"}, {"done 1"}});
  EXPECT_EQ(Hex(rig.TakeWritten()), Hex(Cat({B("E"), Bytes{0x06}, reply_plain, B("bye")})));
  EXPECT_TRUE(rig.link.log.empty());
}

// The key of a closed connection is gone: the next message of mode "E"
// cannot be sealed under it.
TEST(Steps, ClosingForgetsTheSessionKey) {
  RelayRig rig;
  rig.Prepare('E');
  DriveSteps(rig.relay, rig.relay.StartOpen(),
             {{kRelease}, {kPlainTo}, Received(kSeventeenBytes, B(kSeedGreeting)), {"done 1"}});
  DriveSteps(rig.relay, rig.relay.StartClose(), {{"close"}, {"done 0"}});
  rig.Hold(kMessage);
  const varnik::VanAction send =
      rig.relay.StartRelay(rig.session.machine().msg_buf().data(), rig.session.machine().msg_len());
  ASSERT_EQ(send.kind, varnik::VanAction::Kind::kSend);
  EXPECT_NE(Hex(send.bytes.data(), send.bytes.size()),
            Hex(Cat({B("0016"), SeedSeal("abcdefghijklmnop", kMessage)})));
}

TEST(Steps, AnOutcomeWithNothingOutstandingEndsAtOnce) {
  RelayRig rig;
  EXPECT_EQ(Describe(rig.relay.Feed({1})), "done -1");
  rig.Prepare('N');
  DriveSteps(rig.relay, rig.relay.StartOpen(),
             {{kRelease}, {kPlainTo}, Received(kFiveBytes, B("HELLO")), {"done 1"}});
  EXPECT_EQ(Describe(rig.relay.Feed({5})), "done -1");
  EXPECT_EQ(Hex(rig.TakeWritten()), Hex(B("HELLO")));
}

// A transaction given up half-way (the terminal started over): the next
// operation starts from its own beginning.
TEST(Steps, StartingAnOperationAbandonsTheOneUnderWay) {
  RelayRig rig;
  rig.Prepare('S');
  varnik::VanAction action = rig.relay.StartOpen();
  action = rig.relay.Feed({0});
  ASSERT_EQ(Describe(action), kTlsTo);
  action = rig.relay.Feed({0});
  ASSERT_EQ(Describe(action), kOneRead);
  varnik::SessionTestSetter::SetTermState(rig.session, varnik::TS_WAIT_STX);
  DriveSteps(rig.relay, rig.relay.StartClose(), {{"close"}, {"done 0"}});
  EXPECT_EQ(rig.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_TRUE(rig.TakeWritten().empty()) << "no greeting was fed";
}

}  // namespace

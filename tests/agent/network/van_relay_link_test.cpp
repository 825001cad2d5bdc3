// The relay's rules over a scripted VAN link, without a socket: which
// connection each mode opens, the greetings and their session key, the mode
// "E" length prefix and receipt, the classes of a reply, the terminal's ACK
// and NAK passed on, and the NAK count through the transaction machine.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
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

// The link as the relay drives it: every call is logged ("connect tls
// 10.0.0.1:443", "send 02 41", "send-text 06", "close"), and each receive
// hands out the next scripted answer (an empty script: a failed read).
class ScriptedLink final : public varnik::IVanLink {
 public:
  struct Answer {
    std::int16_t result = -1;  // what the call returns (bytes below when > 0)
    Bytes bytes;
  };

  std::int16_t Connect(varnik::VanLinkKind kind, const char* address, std::int32_t port) override {
    log.push_back(std::string("connect ") + (kind == varnik::VanLinkKind::kTls ? "tls " : "plain ") +
                  address + ":" + std::to_string(port));
    open = connect_result >= 0;
    return connect_result;
  }
  void Close() override {
    log.push_back("close");
    open = false;
  }
  std::int16_t SendText(const char* text) override {
    log.push_back("send-text " + Hex(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
    return open && std::strlen(text) > 0 ? 0 : -1;
  }
  std::int16_t SendData(const std::uint8_t* bytes, int length) override {
    sent.assign(bytes, bytes + length);
    log.push_back("send " + Hex(bytes, static_cast<std::size_t>(length)));
    return open ? static_cast<std::int16_t>(length) : -1;
  }
  std::string ReceiveText() override {
    const Answer a = Next("receive-text");
    return a.result > 0 ? std::string(a.bytes.begin(), a.bytes.end()) : std::string();
  }
  std::int16_t ReceiveData(varnik::NetBuffer& destination) override {
    return Fill(Next("receive"), destination);
  }
  std::int16_t ReceiveExactly(varnik::NetBuffer& destination, int length, int seconds) override {
    return Fill(Next("receive-exactly " + std::to_string(length) + " within " + std::to_string(seconds)),
                destination);
  }

  std::int16_t connect_result = 0;
  std::deque<Answer> answers;
  std::vector<std::string> log;
  Bytes sent;  // the last SendData
  bool open = false;

 private:
  Answer Next(const std::string& call) {
    log.push_back(call);
    if (answers.empty()) return {};
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  static std::int16_t Fill(const Answer& a, varnik::NetBuffer& destination) {
    if (a.result > 0) std::memcpy(destination.data(), a.bytes.data(), a.bytes.size());
    return a.result;
  }
};

// The configured VAN server, as the settings file would give it.
class ConfiguredServer final : public varnik::ISettingsStore {
 public:
  explicit ConfiguredServer(varnik::Settings& settings) : settings_(settings) {}
  int LoadSettings() override {
    ++loads;
    std::snprintf(settings_.m_VanIp.data(), settings_.m_VanIp.size(), "10.9.8.7");
    settings_.m_VanPort = 5000;
    return 1;
  }
  int SaveSettings() override { return 1; }
  int loads = 0;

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
  std::int16_t Open(std::uint8_t mode, const std::string& destination = kDestination) {
    session.ResetSession();
    varnik::SessionTestSetter::SetVanMode(session, mode);
    varnik::SessionTestSetter::HoldMessage(session, destination.data(), destination.size());
    return relay.OpenVanSession();
  }
  std::int16_t Relay(const Bytes& message) {
    varnik::SessionTestSetter::HoldMessage(session, message.data(), message.size());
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

// ---- Connections and greetings ------------------------------------------------

struct GreetingCase {
  const char* name;
  std::uint8_t mode;
  std::vector<ScriptedLink::Answer> answers;
  std::int16_t result;
  std::vector<std::string> log;
  Bytes to_terminal;
};

class GreetingTest : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(GreetingTest, ConnectsAndPassesTheGreetingOn) {
  const GreetingCase& c = GetParam();
  RelayRig rig;
  rig.link.answers.assign(c.answers.begin(), c.answers.end());
  EXPECT_EQ(rig.Open(c.mode), c.result);
  EXPECT_EQ(rig.link.log, c.log);
  EXPECT_EQ(Hex(rig.TakeWritten()), Hex(c.to_terminal));
  EXPECT_EQ(rig.session.machine().van_connected(), 1) << "set once connected, before the greeting";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GreetingTest,
    ::testing::Values(
        GreetingCase{"PlainPassesFiveBytes",
                     'N',
                     {Got(B("HELLO"))},
                     1,
                     {"close", "connect plain 192.168.1.10:443", "receive-exactly 5 within 10"},
                     B("HELLO")},
        GreetingCase{"PlainSilentIsRefused",
                     'N',
                     {{0, {}}},
                     -1,
                     {"close", "connect plain 192.168.1.10:443", "receive-exactly 5 within 10", "close"},
                     {}},
        GreetingCase{"SeedPassesTheFirstByte",
                     'E',
                     {Got(B(kSeedGreeting))},
                     1,
                     {"close", "connect plain 192.168.1.10:443", "receive-exactly 17 within 10"},
                     B("E")},
        GreetingCase{"SeedKeyWithAZeroIsRefused",
                     'E',
                     {Got(Cat({B("Eabc"), Bytes{0}, B("efghijklmnop")}))},
                     -1,
                     {"close", "connect plain 192.168.1.10:443", "receive-exactly 17 within 10", "close"},
                     {}},
        GreetingCase{"TlsPassesTheFirstCharacter",
                     'S',
                     {Got(B(kTlsGreeting))},
                     1,
                     {"close", "connect tls 192.168.1.10:443", "receive-text"},
                     B("T")},
        GreetingCase{"TlsShortGreetingIsRefused",
                     'S',
                     {Got(B("Tshort"))},
                     -1,
                     {"close", "connect tls 192.168.1.10:443", "receive-text", "close"},
                     {}},
        GreetingCase{"OtherModeUsesTheConfiguredServer",
                     0x06,
                     {Got(B(kTlsGreeting))},
                     1,
                     {"close", "connect tls 10.9.8.7:5000", "receive-text"},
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
    EXPECT_EQ(rig.link.log[1], "receive") << code << ": one read, the reply's";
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
  EXPECT_EQ(rig.link.log, (std::vector<std::string>{"send-text 06", "receive-text", "close"}));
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
  EXPECT_EQ(rig.link.log, (std::vector<std::string>{"send-text 15", "receive", "send-text 15", "receive",
                                                    "send-text 15", "receive"}));
  feed({0x15});
  EXPECT_EQ(rig.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_FALSE(rig.link.open);
  EXPECT_EQ(rig.link.log.back(), "close");
}

}  // namespace

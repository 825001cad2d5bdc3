// The relay against a real VAN simulator: the greetings of each mode, the
// message framing and SEED, the receipt rule of mode "E", the classification
// of replies, the terminal's ACK and NAK passed on, refusals, and servers
// that misbehave. The terminal's bytes are checked exactly; vansim checks
// what reached the server and fails its run on anything else.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/frame.h"
#include "net_support.h"
#include "session_test_setter.h"

namespace {

using net_support::B;
using net_support::Bytes;
using net_support::Cat;
using net_support::RelayRig;
using net_support::Vansim;

// Greetings: the first byte goes to the terminal, the rest is the key.
const std::string kSeedGreeting = "Eabcdefghijklmnop";  // mode "E", 17 bytes
const std::string kTlsGreeting = "Tqrstuvwxyz012345";   // TLS, 17 characters
const Bytes kMessage = {0x02, 'A', 'B', '1', '2', 0x03, 'x', 'y'};
const char kMessageSteps[] = "02 \"AB12\" 03 \"xy\"";
const std::string kReply = "\x02OK-REPLY-0123456789\x03zz";  // 23 bytes

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The steps that play a reply's text in vansim's byte syntax (the reply
// text has no quote or backslash, and control bytes are written as hex).
std::string ReplySteps(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char item[8];
    if (c < 0x20 || c >= 0x7F) {
      std::snprintf(item, sizeof item, " %02X ", c);
    } else {
      std::snprintf(item, sizeof item, "%c", c);
    }
    out += item;
  }
  // Runs of printable characters between hex items must be quoted.
  std::string quoted;
  bool in_text = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool hex = out[i] == ' ';
    if (hex) {
      if (in_text) quoted += '"';
      in_text = false;
      const std::size_t end = out.find(' ', i + 1);
      quoted += " " + out.substr(i + 1, end - i - 1) + " ";
      i = end;
      continue;
    }
    if (!in_text) quoted += '"';
    in_text = true;
    quoted += out[i];
  }
  if (in_text) quoted += '"';
  return quoted;
}

TEST(ReplyStepsHelper, WritesControlBytesAsHex) {
  EXPECT_EQ(ReplySteps("\x02OK\x03z"), " 02 \"OK\" 03 \"z\"");
}

// ---- mode "N" ---------------------------------------------------------------

TEST(PlainRelay, GreetingMessagesAndARepeatAsReceived) {
  const std::string repeat(30, 'R');
  Vansim server("accept N; greet \"HELLO\"; expect " + std::string(kMessageSteps) + "; reply " +
                ReplySteps(kReply) + "; expect-text 15; reply " + Quoted(repeat) + "; expect-close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('N', server), 1);
  EXPECT_EQ(rig.session.machine().van_connected(), 1);
  EXPECT_EQ(rig.TakeWritten(), B("HELLO"));
  EXPECT_STREQ(rig.settings.m_VanIp.data(), "127.0.0.1");
  EXPECT_EQ(rig.settings.m_VanPort, server.port());

  varnik::SessionTestSetter::SetNakCount(rig.session, 2);
  EXPECT_EQ(rig.Relay(kMessage), 1);
  EXPECT_EQ(rig.TakeWritten(), B(kReply));
  // The relay ran ResetSession before the reply.
  EXPECT_EQ(rig.session.machine().van_connected(), 0);
  EXPECT_EQ(rig.session.machine().nak_count(), 0);
  EXPECT_EQ(rig.session.machine().msg_buf()[0], 0);

  EXPECT_EQ(rig.relay.RelayNak("\x15"), 1);
  EXPECT_EQ(rig.TakeWritten(), B(repeat));
  EXPECT_TRUE(rig.transport.IsOpen());
  rig.relay.CloseVanConnection();
  EXPECT_FALSE(rig.transport.IsOpen());
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

struct GreetingCase {
  const char* name;
  std::uint8_t mode;
  std::string steps;  // after the accept
  int result;
  Bytes to_terminal;
};

// Test names, not bytes, in the listings.
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class Greeting : public ::testing::TestWithParam<GreetingCase> {};

// Each accepted greeting is proven by an exchange under the key taken from
// it (vansim takes the key the same way); each refused one must close.
TEST_P(Greeting, AcceptedOrRefused) {
  const GreetingCase& c = GetParam();
  const char* accept = c.mode == 'N'   ? "accept N; "
                       : c.mode == 'E' ? "accept E; confirm none; "
                                       : "accept TLS; ";
  Vansim server(accept + c.steps);
  RelayRig rig;
  EXPECT_EQ(rig.OpenTo(c.mode, server), c.result);
  EXPECT_EQ(rig.session.machine().van_connected(), 1);  // set before the greeting
  EXPECT_EQ(rig.TakeWritten(), c.to_terminal);
  if (c.result == 1) {
    EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), 1);
    EXPECT_EQ(rig.TakeWritten(), B("ok-under-that-key-1234"));
    rig.relay.CloseVanConnection();
  } else {
    EXPECT_FALSE(rig.transport.IsOpen());
  }
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

const char kKeyedExchange[] = "; expect 02 \"NI\" 03 \"x\"; reply \"ok-under-that-key-1234\"; expect-close";

INSTANTIATE_TEST_SUITE_P(
    Rules, Greeting,
    ::testing::Values(
        GreetingCase{
            "PlainFiveBytes", 'N',
            "greet \"12345\"; expect 02 \"NI\" 03 \"x\"; reply \"ok-under-that-key-1234\"; expect-close", 1,
            B("12345")},
        GreetingCase{"PlainShortThenSilent", 'N', "greet \"123\"; expect-close", -1, {}},
        GreetingCase{"PlainZeroBytesCount",
                     'N',
                     "greet 00 \"1\" 00 00 \"5\"; expect 02 \"NI\" 03 \"x\"; reply "
                     "\"ok-under-that-key-1234\"; expect-close",
                     1,
                     {0, '1', 0, 0, '5'}},
        GreetingCase{"SeedSeventeenBytes", 'E', "greet \"" + kSeedGreeting + "\"" + kKeyedExchange, 1,
                     B("E")},
        GreetingCase{"SeedLastByteZero", 'E', "greet \"Eabcdefghijklmno\" 00" + std::string(kKeyedExchange),
                     1, B("E")},
        GreetingCase{"SeedNinthByteZero", 'E', "greet \"Eabcdefg\" 00 \"ijklmnop\"; expect-close", -1, {}},
        GreetingCase{"SeedShort", 'E', "greet \"Eabcdefghijklmn\"; expect-close", -1, {}},
        GreetingCase{"TlsSixteenCharacters", 'S', "greet \"Tqrstuvwxyz01234\"" + std::string(kKeyedExchange),
                     1, B("T")},
        GreetingCase{"TlsLong", 'S', "greet \"" + kTlsGreeting + "-and-more-text\"" + kKeyedExchange, 1,
                     B("T")},
        GreetingCase{"TlsFifteenCharacters", 'S', "greet \"Tqrstuvwxyz0123\"; expect-close", -1, {}},
        GreetingCase{
            "TlsZeroEndsTheText", 'S', "greet \"Tqrs\" 00 \"tuvwxyz0123456789\"; expect-close", -1, {}}),
    [](const ::testing::TestParamInfo<GreetingCase>& p) { return std::string(p.param.name); });

// ---- mode "E" ---------------------------------------------------------------

struct ReceiptCase {
  const char* name;
  Bytes message;
  std::string message_steps;
  std::string confirm;
  Bytes to_terminal;  // after the greeting's first byte
};

void PrintTo(const ReceiptCase& c, std::ostream* os) { *os << c.name; }

class SeedReceipt : public ::testing::TestWithParam<ReceiptCase> {};

TEST_P(SeedReceipt, LoneAckForwardedBeforeTheReply) {
  const ReceiptCase& c = GetParam();
  Vansim server("accept E; greet \"" + kSeedGreeting + "\"; confirm " + c.confirm + "; expect " +
                c.message_steps + "; reply " + ReplySteps(kReply) + "; expect-close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('E', server), 1);
  EXPECT_EQ(rig.TakeWritten(), B("E"));
  EXPECT_EQ(rig.Relay(c.message), 1);
  EXPECT_EQ(rig.TakeWritten(), c.to_terminal);
  rig.relay.CloseVanConnection();
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SeedReceipt,
    ::testing::Values(
        ReceiptCase{"CountedMessageAck",
                    {0x02, '0', '0', '1', '0', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x03, 'x', 'y'},
                    "02 \"0010abcdefg\" 03 \"xy\"",
                    "auto",
                    Cat({{0x06}, B(kReply)})},
        ReceiptCase{"CodeNiAwaitsNoAck",
                    {0x02, 'N', 'I', '1', 0x03, 'x', 'y'},
                    "02 \"NI1\" 03 \"xy\"",
                    "auto",
                    B(kReply)},
        ReceiptCase{"CodeScAwaitsNoAck",
                    {0x02, 'S', 'C', '1', 0x03, 'x', 'y'},
                    "02 \"SC1\" 03 \"xy\"",
                    "auto",
                    B(kReply)},
        ReceiptCase{"CodeCuAwaitsNoAck",
                    {0x02, 'C', 'U', '1', 0x03, 'x', 'y'},
                    "02 \"CU1\" 03 \"xy\"",
                    "auto",
                    B(kReply)},
        ReceiptCase{"TwoByteAnswerDropped",
                    {0x02, 'A', 'B', 0x03, 'x', 'y'},
                    "02 \"AB\" 03 \"xy\"",
                    "06 06",
                    B(kReply)},
        ReceiptCase{
            "OtherByteDropped", {0x02, 'A', 'B', 0x03, 'x', 'y'}, "02 \"AB\" 03 \"xy\"", "15", B(kReply)}),
    [](const ::testing::TestParamInfo<ReceiptCase>& p) { return std::string(p.param.name); });

// ---- replies ---------------------------------------------------------------

struct ReplyCase {
  const char* name;
  std::uint8_t mode;
  std::string reply_steps;
  int result;
  Bytes to_terminal;
  bool stays_open;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class Reply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, ClassifiedByItsFirstByte) {
  const ReplyCase& c = GetParam();
  const std::string accept = c.mode == 'N'   ? "accept N; greet \"HELLO\""
                             : c.mode == 'E' ? "accept E; greet \"" + kSeedGreeting + "\""
                                             : "accept TLS; greet \"" + kTlsGreeting + "\"";
  const bool closes = c.reply_steps.ends_with("close");
  Vansim server(accept + "; expect 02 \"NI\" 03 \"x\"; " + c.reply_steps + (closes ? "" : "; expect-close"));
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo(c.mode, server), 1);
  rig.TakeWritten();
  EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), c.result);
  EXPECT_EQ(rig.TakeWritten(), c.to_terminal);
  EXPECT_EQ(rig.transport.IsOpen(), c.stays_open);
  rig.relay.CloseVanConnection();
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Reply,
    ::testing::Values(ReplyCase{"EnqAlone", 'S', "send 05 \"abc\"", 1, {0x05}, true},
                      ReplyCase{"NakOfNineteenBytes", 'S', "send 15 rand:18", 0, {0x15}, true},
                      ReplyCase{"NakOfNineteenBytesSeed", 'E', "send 15 rand:18", 0, {0x15}, true},
                      ReplyCase{"NakLedTwentyOrMoreIsDataPlain", 'N', "send 15 41*24", 1,
                                Cat({{0x15}, Bytes(24, 'A')}), true},
                      ReplyCase{"DleEndsTheExchange", 'S', "send 10 \"xy\"", -1, {0x10, 'x', 'y'}, true},
                      ReplyCase{"DleEndsTheExchangePlain", 'N', "send 10 \"xy\"", -1, {0x10, 'x', 'y'}, true},
                      ReplyCase{"DleOfOneByte", 'N', "send 10", -1, {0x10, 0, 0}, true},
                      ReplyCase{"ShortDataPlain", 'N', "send \"ok\"", 1, B("ok"), true},
                      // In CBC a reply whose length is not a multiple of 16 cannot be
                      // decrypted: nothing garbled goes to the terminal, the exchange fails.
                      ReplyCase{"NakLedTwentyFiveBytesCannotDecrypt", 'S', "send 15 rand:24", -1, {}, false},
                      ReplyCase{"GarbageCannotDecrypt", 'E', "send rand:40", -1, {}, false},
                      ReplyCase{"PartialReplyCannotDecrypt",
                                'S',
                                "reply-partial 33 \"a reply of more than thirty-two bytes\"; close",
                                -1,
                                {},
                                false},
                      ReplyCase{"ServerClosesInsteadOfReplying", 'E', "close", -1, {}, false}),
    [](const ::testing::TestParamInfo<ReplyCase>& p) { return std::string(p.param.name); });

TEST(NakLedReply, TwentyOrMoreBytesAreDecryptedAndForwarded) {
  // The ciphertext starts with NAK and is 32 bytes long: it is data,
  // decrypted whole.
  Vansim server("accept TLS; greet \"" + kTlsGreeting +
                "\"; expect 02 \"NI\" 03 \"x\"; reply-lead 15 pick \"-and-more-than-twenty\"; expect-close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('S', server), 1);
  rig.TakeWritten();
  EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), 1);
  const Bytes got = rig.TakeWritten();
  ASSERT_EQ(got.size(), 23u);
  EXPECT_EQ(std::string(got.begin() + 2, got.end()), "-and-more-than-twenty");
  rig.relay.CloseVanConnection();
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

// ---- the terminal's ACK and NAK ---------------------------------------------

TEST(Acknowledgement, AckPassedOnLastAnswerForwardedConnectionClosed) {
  Vansim server("accept TLS; greet \"" + kTlsGreeting + "\"; expect " + kMessageSteps + "; reply " +
                ReplySteps(kReply) + "; expect-text 61 62 06; send \"BYE\"; expect-close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('S', server), 1);
  EXPECT_EQ(rig.Relay(kMessage), 1);
  rig.TakeWritten();
  varnik::SessionTestSetter::SetTermState(rig.session, varnik::TS_WAIT_ACK);
  EXPECT_EQ(rig.relay.RelayAck("ab\x06"), 1);
  EXPECT_EQ(rig.TakeWritten(), B("BYE"));
  EXPECT_FALSE(rig.transport.IsOpen());
  EXPECT_EQ(rig.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Acknowledgement, ServerClosingWithoutAnswerForwardsNothing) {
  Vansim server("accept E; greet \"" + kSeedGreeting + "\"; expect 02 \"NI\" 03 \"x\"; reply " +
                ReplySteps(kReply) + "; expect-text 06; close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('E', server), 1);
  EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), 1);
  rig.TakeWritten();
  EXPECT_EQ(rig.relay.RelayAck("\x06"), 1);
  EXPECT_EQ(rig.TakeWritten(), Bytes{});
  EXPECT_FALSE(rig.transport.IsOpen());
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Acknowledgement, NakFetchesTheReplyAgainAndKeepsTheConnection) {
  Vansim server("accept TLS; greet \"" + kTlsGreeting + "\"; expect " + kMessageSteps + "; reply " +
                ReplySteps(kReply) + "; expect-text 15; reply " + ReplySteps(kReply) +
                "; expect-text 15; send 05 \"zz\"; expect-text 15; send rand:20; expect-close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('S', server), 1);
  EXPECT_EQ(rig.Relay(kMessage), 1);
  rig.TakeWritten();
  EXPECT_EQ(rig.relay.RelayNak("\x15"), 1);
  EXPECT_EQ(rig.TakeWritten(), B(kReply));
  EXPECT_EQ(rig.relay.RelayNak("\x15"), 1);
  EXPECT_EQ(rig.TakeWritten(), Bytes{0x05});  // ENQ first: the ENQ alone
  // A repeat that does not decrypt is a failed read; nothing reaches the
  // terminal and the machine closes.
  EXPECT_EQ(rig.relay.RelayNak("\x15"), -2);
  EXPECT_EQ(rig.TakeWritten(), Bytes{});
  EXPECT_TRUE(rig.transport.IsOpen());
  rig.relay.CloseVanConnection();
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Acknowledgement, NakFailures) {
  Vansim server("accept N; greet \"HELLO\"; expect-text 15; close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('N', server), 1);
  EXPECT_EQ(rig.relay.RelayNak("\x15"), -2);  // read failed: the server closed
  EXPECT_EQ(rig.relay.RelayNak(""), -1);      // nothing to send
  rig.relay.CloseVanConnection();
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

// ---- refusals --------------------------------------------------------------

struct LimitCase {
  std::uint8_t mode;
  std::size_t longest;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << "mode " << static_cast<char>(c.mode); }

class MessageLimit : public ::testing::TestWithParam<LimitCase> {};

// The longest message that fits goes out whole; one byte more is refused
// before anything is sent, the transaction ended and the connection closed.
TEST_P(MessageLimit, LongestFitsOneMoreIsRefused) {
  const LimitCase& c = GetParam();
  const std::string accept = c.mode == 'N'   ? "accept N; greet \"HELLO\""
                             : c.mode == 'E' ? "accept E; confirm none; greet \"" + kSeedGreeting + "\""
                                             : "accept TLS; greet \"" + kTlsGreeting + "\"";
  const std::string body = "02 \"NI\" 41*" + std::to_string(c.longest - 3);
  Vansim server(accept + "; expect " + body + "; reply \"fits-and-was-relayed\"; accept " +
                (c.mode == 'N'   ? "N; greet \"HELLO\""
                 : c.mode == 'E' ? "E; greet \"" + kSeedGreeting + "\""
                                 : "TLS; greet \"" + kTlsGreeting + "\"") +
                "; expect-close");
  Bytes message = {0x02, 'N', 'I'};
  message.resize(c.longest, 'A');
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo(c.mode, server), 1);
  EXPECT_EQ(rig.Relay(message), 1);
  rig.TakeWritten();
  rig.relay.CloseVanConnection();

  ASSERT_EQ(rig.OpenTo(c.mode, server), 1);
  rig.TakeWritten();
  message.push_back('A');
  varnik::SessionTestSetter::SetTermState(rig.session, varnik::TS_LAST_BYTE);
  EXPECT_EQ(rig.Relay(message), -1);
  EXPECT_EQ(rig.TakeWritten(), Bytes{});
  EXPECT_FALSE(rig.transport.IsOpen());
  EXPECT_EQ(rig.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

INSTANTIATE_TEST_SUITE_P(Modes, MessageLimit,
                         ::testing::Values(LimitCase{'N', 2048}, LimitCase{'E', 2031}, LimitCase{'S', 2047}),
                         [](const ::testing::TestParamInfo<LimitCase>& p) {
                           return std::string(1, static_cast<char>(p.param.mode));
                         });

// ---- destinations and the configured server ----------------------------------

TEST(NamedDestination, ConfiguredServerModeReloadsTheSettings) {
  Vansim server("accept TLS; greet \"" + kTlsGreeting +
                "\"; expect 02 \"NI\" 03 \"x\"; reply \"via-the-configured-server\"; expect-close");
  RelayRig rig;
  rig.store.Configure("127.0.0.1", server.port());
  rig.settings.m_VanPort = 1;  // what an earlier destination left in memory
  // A mode byte outside E, N, S and P: TLS to the configured server, and the
  // byte stays the mode for the whole transaction.
  EXPECT_EQ(rig.Open('0', ""), 1);
  EXPECT_EQ(rig.store.loads, 1);
  EXPECT_EQ(rig.settings.m_VanPort, server.port());
  EXPECT_EQ(rig.TakeWritten(), B("T"));
  EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), 1);
  EXPECT_EQ(rig.session.machine().van_mode(), '0');
  EXPECT_EQ(rig.TakeWritten(), B("via-the-configured-server"));
  rig.relay.CloseVanConnection();
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(NamedDestination, UnreachableOrInvalidDestinationFails) {
  RelayRig rig;
  // Port 99999 does not exist: refused rather than cut to 16 bits.
  EXPECT_EQ(rig.Open('N', "12700000000199999"), -1);
  EXPECT_EQ(rig.settings.m_VanPort, 99999);
  EXPECT_EQ(rig.Open('N', "127000000"), -1);  // "127.0.0." is no address
  EXPECT_EQ(rig.Open('S', "127000000"), -1);
  EXPECT_EQ(rig.store.loads, 0);
  EXPECT_EQ(rig.TakeWritten(), Bytes{});
  EXPECT_FALSE(rig.transport.IsOpen());
}

// ---- servers that misbehave -------------------------------------------------

// Each first connection goes wrong in its own way; the relay must then serve
// the next transaction on a new connection as if nothing had happened.
TEST(Recovery, NextTransactionIsServedAfterAFailure) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::string bad;         // the first connection's steps after its accept
    const char* first_over;  // vansim's trace once it is through with it
  };
  const Case cases[] = {
      {"Garbage", 'S', "greet \"" + kTlsGreeting + "\"; expect; send rand:50; expect-close",
       "#1 closed by the agent"},
      {"ClosesMidReply", 'E',
       "greet \"" + kSeedGreeting +
           "\"; expect; reply-partial 20 \"a reply of more than thirty-two bytes\"; close",
       "#1 close"},
      {"NeverAnswers", 'S', "greet \"" + kTlsGreeting + "\"; expect; stall 1", "#1 end"},
      {"NeverGreets", 'N', "stall 1", "#1 end"},
      {"ResetsTheConnection", 'N', "greet \"HELLO\"; expect; abort", "#1 abort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string accept = c.mode == 'N'   ? "accept N"
                               : c.mode == 'E' ? "accept E; confirm none"
                                               : "accept TLS";
    const std::string greet = c.mode == 'N'   ? "greet \"HELLO\""
                              : c.mode == 'E' ? "greet \"" + kSeedGreeting + "\""
                                              : "greet \"" + kTlsGreeting + "\"";
    Vansim server(accept + "; " + c.bad + "; " + accept + "; " + greet +
                  "; expect 02 \"NI\" 03 \"x\"; reply \"second-transaction-ok\"; expect-close");
    RelayRig rig({500, 500}, 1);
    if (rig.OpenTo(c.mode, server) == 1) {
      EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), -1);
    }
    EXPECT_FALSE(rig.transport.IsOpen());
    rig.relay.CloseVanConnection();  // as the machine does after a failure
    // A server still stalling on the first connection would not take the
    // second in time.
    ASSERT_TRUE(server.WaitForTrace(c.first_over)) << server.output();
    rig.TakeWritten();
    ASSERT_EQ(rig.OpenTo(c.mode, server), 1);
    rig.TakeWritten();
    EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), 1);
    EXPECT_EQ(rig.TakeWritten(), B("second-transaction-ok"));
    rig.relay.CloseVanConnection();
    EXPECT_EQ(server.Wait(), 0) << server.output();
  }
}

TEST(Recovery, ConnectionLeftOpenIsReleasedBeforeTheNext) {
  // A POS request reset the session mid-transaction: the connection stays
  // open and the next transaction, in another mode, opens a new one.
  Vansim server("accept N; greet \"HELLO\"; expect-close; accept TLS; greet \"" + kTlsGreeting +
                "\"; expect 02 \"NI\" 03 \"x\"; reply \"ok-after-release\"; expect-close");
  RelayRig rig;
  ASSERT_EQ(rig.OpenTo('N', server), 1);
  rig.session.ResetSession();
  ASSERT_EQ(rig.OpenTo('S', server), 1);
  EXPECT_EQ(rig.transport.plain_socket(), platform::kNoSocket);
  EXPECT_EQ(rig.Relay({0x02, 'N', 'I', 0x03, 'x'}), 1);
  rig.relay.CloseVanConnection();
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Prompt, WritesDestinationAlone) {
  RelayRig rig;
  EXPECT_EQ(rig.relay.SendDestinationPrompt(), 1);
  EXPECT_EQ(rig.TakeWritten(), B("DESTINATION:"));
}

}  // namespace

// The pure parts of the relay and the transport: the destination the
// terminal names, the classification of short replies, the largest message
// each mode can relay, and the address text as inet_addr reads it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "network/van_relay.h"
#include "platform/tcp_socket.h"
#include "seed/seed.h"

namespace {

struct DestinationCase {
  const char* name;
  std::string text;
  const char* address;
  int port;
};

void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.name; }

class Destination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(Destination, Converts) {
  const DestinationCase& c = GetParam();
  const varnik::VanDestination d = varnik::ConvertDestination(
      reinterpret_cast<const std::uint8_t*>(c.text.data()), static_cast<int>(c.text.size()));
  EXPECT_STREQ(d.address.data(), c.address);
  EXPECT_EQ(d.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Destination,
    ::testing::Values(
        DestinationCase{"PrivateHttps", "19216800101000443", "192.168.1.10", 443},
        DestinationCase{"ZeroGroup", "01010000000100080", "10.100.0.1", 80},
        DestinationCase{"Loopback", "12700000000109999", "127.0.0.1", 9999},
        DestinationCase{"AllZero", "00000000000000000", "0.0.0.0", 0},
        DestinationCase{"NoZeroDroppedAfterADigit", "10010010010065535", "100.100.100.100", 65535},
        DestinationCase{"MiddleZeroKept", "20502005020500001", "205.20.50.205", 1},
        DestinationCase{"BlankEndsTheAddress", "192168 0101000443", "192.168.", 443},
        DestinationCase{"BlankInFirstGroup", "1 2168001010 0443", "1", 443},
        DestinationCase{"BlanksBeforeThePort", "192168001010   80", "192.168.1.10", 80},
        DestinationCase{"PortEndsAtANonDigit", "1921680010100443x", "192.168.1.10", 443},
        DestinationCase{"EighteenthOnIgnored", "19216800101000443999", "192.168.1.10", 443},
        DestinationCase{"ShortPort", "19216800101004", "192.168.1.10", 4},
        DestinationCase{"AddressOnly", "192168001010", "192.168.1.10", 0},
        DestinationCase{"ShortAddress", "1921680", "192.168.", 0}, DestinationCase{"Empty", "", "", 0},
        DestinationCase{"ZeroByteEnds", std::string("127") + std::string(1, '\0') + "000000010080", "127.",
                        80}),
    [](const ::testing::TestParamInfo<DestinationCase>& p) { return std::string(p.param.name); });

TEST(Destination, ReadsNoFurtherThanItsLength) {
  // Bytes after the length are not the terminal's: they must not count.
  const char text[] = "1271110001010099";
  const varnik::VanDestination d = varnik::ConvertDestination(reinterpret_cast<const std::uint8_t*>(text), 6);
  EXPECT_STREQ(d.address.data(), "127.111.");
  EXPECT_EQ(d.port, 0);
}

struct ReplyCase {
  std::string reply;
  varnik::ReplyKind kind;
};

TEST(ReplyClassification, FirstByteCountsOnlyBelowTwentyBytes) {
  const ReplyCase cases[] = {
      {"\x05", varnik::ReplyKind::kEnquiry},
      {std::string("\x05") + std::string(18, 'a'), varnik::ReplyKind::kEnquiry},
      {std::string("\x15") + std::string(18, 'a'), varnik::ReplyKind::kAskAgain},
      {std::string("\x15") + std::string(19, 'a'), varnik::ReplyKind::kData},
      {std::string("\x15") + std::string(24, 'a'), varnik::ReplyKind::kData},
      {"\x10xy", varnik::ReplyKind::kEndOfExchange},
      {std::string("\x10") + std::string(19, 'a'), varnik::ReplyKind::kData},
      {"\x06", varnik::ReplyKind::kData},
      {std::string("\x02OK\x03zz"), varnik::ReplyKind::kData},
  };
  for (const ReplyCase& c : cases) {
    EXPECT_EQ(varnik::ClassifyReply(reinterpret_cast<const std::uint8_t*>(c.reply.data()),
                                    static_cast<int>(c.reply.size())),
              c.kind)
        << c.reply.size() << " bytes starting " << static_cast<int>(c.reply[0]);
  }
}

TEST(RelayLimits, LongestMessageWhoseCiphertextFits) {
  EXPECT_EQ(varnik::MaxRelayLength('N'), 2048);
  EXPECT_EQ(varnik::MaxRelayLength('E'), 2031);
  EXPECT_EQ(varnik::MaxRelayLength('S'), 2047);
  EXPECT_EQ(varnik::MaxRelayLength('0'), 2047);
  EXPECT_LE(varnik::SeedCipherLength(varnik::MaxRelayLength('E')), 2044);
  EXPECT_GT(varnik::SeedCipherLength(varnik::MaxRelayLength('E') + 1), 2044);
  EXPECT_LE(varnik::SeedCipherLength(varnik::MaxRelayLength('S')), 2048);
  EXPECT_GT(varnik::SeedCipherLength(varnik::MaxRelayLength('S') + 1), 2048);
}

TEST(AddressText, ReadLikeInetAddrWithTrailingBlanks) {
  struct Case {
    const char* text;
    bool ok;
    const char* dotted;
  };
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"127.0.0.1      ", true, "127.0.0.1"},  // the settings field's padding
      {"10.100.0.1 anything", true, "10.100.0.1"},
      {"192.168.1.10", true, "192.168.1.10"},
      {"255.255.255.255", true, "255.255.255.255"},
      {"127.1", true, "127.0.0.1"},
      {"0x7f.1", true, "127.0.0.1"},
      {"127.0.0.1x", false, nullptr},
      {"192.168.", false, nullptr},
      {"", false, nullptr},
      {"256.0.0.1", false, nullptr},
  };
  for (const Case& c : cases) {
    std::uint32_t address = 0;
    ASSERT_EQ(platform::ParseIpv4Address(c.text, address), c.ok) << c.text;
    if (!c.ok) continue;
    char dotted[16];
    ASSERT_TRUE(platform::FormatIpv4Address(address, dotted, sizeof dotted));
    EXPECT_STREQ(dotted, c.dotted) << c.text;
  }
  char small[15];
  EXPECT_FALSE(platform::FormatIpv4Address(htonl(0x7F000001), small, sizeof small));
}

}  // namespace

// The dotted-address reading that every system's sockets share: read as
// the C library's inet_aton reads it, which the Linux build used before.
#include "common/ipv4_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"

namespace {

struct DottedCase {
  const char* text;
  bool ok;
  std::uint32_t host_order;
};

TEST(Ipv4Address, ReadsTheInetAtonGrammar) {
  const DottedCase cases[] = {
      {"1.2.3.4", true, 0x01020304},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"1.2.3", true, 0x01020003},            // the last part fills two bytes
      {"1.65535", true, 0x0100FFFF},          // and three
      {"4294967295", true, 0xFFFFFFFF},       // or all four
      {"010.0x10.0X1f.7", true, 0x08101F07},  // octal, hex, decimal
      {"0", true, 0},
      {"00", true, 0},
      {"1.2.3.4\t", true, 0x01020304},
      {"1.2.3.4\nx", true, 0x01020304},
      {"1.2.256", true, 0x01020100},
      {"1.2.3.256", false, 0},
      {"256.1", false, 0},
      {"1.16777216", false, 0},
      {"1.2.65536", false, 0},
      {"4294967296", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.", false, 0},
      {".1.2.3", false, 0},
      {"1..2", false, 0},
      {"08", false, 0},  // not an octal digit
      {"0x", false, 0},  // no hex digit
      {"0xg", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {" 1.2.3.4", false, 0},  // a blank ends an address; none begins one
      {"1.2.3.4x", false, 0},
      {"1.2.3.4\x80", false, 0},
      {"", false, 0},
  };
  for (const DottedCase& c : cases) {
    std::uint32_t host_order = 0xDEADBEEF;
    EXPECT_EQ(platform::common::ParseDotted(c.text, host_order), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host_order, c.host_order) << c.text;
    }
    // The C library's reading agrees, case by case.
    in_addr parsed{};
    EXPECT_EQ(::inet_aton(c.text, &parsed) != 0, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ntohl(parsed.s_addr), c.host_order) << c.text;
    }
  }
  std::uint32_t unused = 0;
  EXPECT_FALSE(platform::common::ParseDotted(nullptr, unused));
}

TEST(Ipv4Address, AgreesWithInetAtonOnEveryShortText) {
  // Every text of up to four characters over the characters that matter.
  const std::string alphabet = "0179xX.a ";
  std::string text;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < length; ++i) combinations *= alphabet.size();
    for (std::size_t n = 0; n < combinations; ++n) {
      text.clear();
      for (std::size_t i = 0, rest = n; i < length; ++i, rest /= alphabet.size()) {
        text += alphabet[rest % alphabet.size()];
      }
      std::uint32_t ours = 0;
      in_addr theirs{};
      const bool ours_ok = platform::common::ParseDotted(text.c_str(), ours);
      ASSERT_EQ(ours_ok, ::inet_aton(text.c_str(), &theirs) != 0) << '"' << text << '"';
      if (ours_ok) {
        ASSERT_EQ(ours, ntohl(theirs.s_addr)) << '"' << text << '"';
      }
    }
  }
}

TEST(Ipv4Address, ByteOrderIsTheWires) {
  const std::uint32_t values32[] = {0, 1, 0x7F000001, 0x01020304, 0xFFFFFFFF, 0x80000000};
  for (const std::uint32_t v : values32) {
    EXPECT_EQ(platform::common::NetworkOrder32(v), htonl(v)) << v;
    EXPECT_EQ(platform::common::HostOrder32(htonl(v)), v) << v;
  }
  const std::uint16_t values16[] = {0, 1, 9, 80, 0x1234, 0xFFFF, 0x8000};
  for (const std::uint16_t v : values16) EXPECT_EQ(platform::common::NetworkOrder16(v), htons(v)) << v;
}

TEST(Ipv4Address, FormatsDottedAndRefusesASmallBuffer) {
  char dotted[16] = {};
  ASSERT_TRUE(platform::common::FormatDotted(0xC0A8010A, dotted, sizeof dotted));
  EXPECT_STREQ(dotted, "192.168.1.10");
  ASSERT_TRUE(platform::common::FormatDotted(0xFFFFFFFF, dotted, sizeof dotted));
  EXPECT_STREQ(dotted, "255.255.255.255");
  char small[15] = {};
  EXPECT_FALSE(platform::common::FormatDotted(0x7F000001, small, sizeof small));
  EXPECT_FALSE(platform::common::FormatDotted(0x7F000001, nullptr, 16));
}

TEST(Ipv4Address, HostListBecomesTexts) {
  const char first[4] = {127, 0, 0, 1};
  const char second[4] = {10, 0, 0, static_cast<char>(200)};
  const char* const list[] = {first, second, first, nullptr};
  std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> out{};
  ASSERT_EQ(platform::common::AddressTexts(list, out), 3u);
  EXPECT_STREQ(out[0].data(), "127.0.0.1");
  EXPECT_STREQ(out[1].data(), "10.0.0.200");
  EXPECT_STREQ(out[2].data(), "127.0.0.1");

  const char* const empty[] = {nullptr};
  EXPECT_EQ(platform::common::AddressTexts(empty, out), 0u);
}

TEST(Ipv4Address, HostListStopsWhereTheTableEnds) {
  const char address[4] = {static_cast<char>(192), static_cast<char>(168), 0, 1};
  std::vector<const char*> list(platform::kMaxHostAddresses + 3, address);
  list.push_back(nullptr);
  std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> out{};
  EXPECT_EQ(platform::common::AddressTexts(list.data(), out), platform::kMaxHostAddresses);
  EXPECT_STREQ(out.back().data(), "192.168.0.1");
}

}  // namespace

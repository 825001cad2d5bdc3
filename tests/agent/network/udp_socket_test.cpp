#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "nms_probe_support.h"
#include "platform/tcp_socket.h"

namespace {

using namespace std::chrono_literals;

struct AddressCase {
  const char* name;
  std::string text;
  const char* expected;  // dotted
};
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class AddressTextTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTextTest, ReadAsInetAddrDoes) {
  const AddressCase& c = GetParam();
  const platform::Ipv4SocketAddress a = platform::MakeIpv4SocketAddress(c.text.c_str(), 9000);
  char dotted[16] = {};
  ASSERT_TRUE(platform::FormatIpv4Address(a.address, dotted, sizeof dotted));
  EXPECT_EQ(std::string(dotted), c.expected);
  EXPECT_EQ(a.port, htons(9000));
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressTextTest,
                         ::testing::Values(AddressCase{"Dotted", "10.0.0.2", "10.0.0.2"},
                                           AddressCase{"ShortForm", "127.1", "127.0.0.1"},
                                           // The settings hold the address blank-padded to 15.
                                           AddressCase{"BlanksEndIt", "10.0.0.2       ", "10.0.0.2"},
                                           AddressCase{"TextAfterABlank", "127.0.0.1 x", "127.0.0.1"},
                                           AddressCase{"NotAnAddress", "nms.example", "255.255.255.255"},
                                           AddressCase{"Empty", "", "255.255.255.255"},
                                           AddressCase{"TooLongForAnyAddress", std::string(40, '1'),
                                                       "255.255.255.255"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(UdpSocketTest, ADatagramReachesAListenerWhole) {
  nms_probe_test::UdpListener listener;
  platform::UdpSocket socket;
  ASSERT_TRUE(socket.Open());
  const std::string payload(83, 'r');
  EXPECT_EQ(socket.SendTo(
                payload.data(), payload.size(),
                platform::MakeIpv4SocketAddress("127.0.0.1", static_cast<std::uint16_t>(listener.port()))),
            83);
  const auto got = listener.Receive(2s);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::string(got->begin(), got->end()), payload);
}

TEST(UdpSocketTest, FailuresKeepTheirErrorForThisThread) {
  platform::UdpSocket socket;
  const char byte = 'x';
  EXPECT_EQ(socket.SendTo(&byte, 1, platform::MakeIpv4SocketAddress("127.0.0.1", 9)), -1);
  EXPECT_EQ(socket.last_error(), EBADF) << "a socket that is not open";
  ASSERT_TRUE(socket.Open());
  EXPECT_EQ(socket.SendTo(&byte, 1, platform::MakeIpv4SocketAddress("127.0.0.1", 0)), -1);
  EXPECT_EQ(socket.last_error(), EINVAL) << "port 0 is refused before anything leaves";
  EXPECT_FALSE(platform::SocketErrorText(EINVAL).empty());
  EXPECT_NE(platform::SocketErrorText(EINVAL), platform::SocketErrorText(EBADF));
}

TEST(UdpSocketTest, HostAddressesAreDottedIpv4) {
  std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> addresses{};
  const std::size_t n = platform::HostIpv4Addresses(addresses);
  for (std::size_t i = 0; i < n; ++i) {
    in_addr parsed{};
    EXPECT_EQ(::inet_pton(AF_INET, addresses[i].data(), &parsed), 1) << addresses[i].data();
  }
}

}  // namespace

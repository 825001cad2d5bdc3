// A server address of the settings record as the VAN dial, the NMS report,
// the About box and the settings dialog take it: blanks and the "0.0.0.0"
// of older Windows builds both set no server.
#include "engines/server_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddressCase {
  const char* name;
  std::string settings_text;
  const char* address;  // "": no server set
};

class ServerAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressTest, IsTheAddressOrNoneSet) {
  EXPECT_EQ(varnik::ServerAddress(GetParam().settings_text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ServerAddressTest,
    ::testing::Values(AddressCase{"Empty", "", ""}, AddressCase{"Blanks", std::string(20, ' '), ""},
                      AddressCase{"WindowsEmptyField", "0.0.0.0", ""},
                      AddressCase{"WindowsEmptyFieldPadded", "0.0.0.0" + std::string(13, ' '), ""},
                      // The view keeps 15 of the 20 characters.
                      AddressCase{"WindowsEmptyFieldAsTheViewReadsIt", "0.0.0.0" + std::string(8, ' '), ""},
                      AddressCase{"ZerosPadded", "000.000.000.000", ""}, AddressCase{"ZeroAlone", "0", ""},
                      AddressCase{"ZeroThenNulAndLeftovers",
                                  std::string("0.0.0.0\0"
                                              "9.9.9.9",
                                              15),
                                  ""},
                      AddressCase{"Address", "192.168.1.10", "192.168.1.10"},
                      AddressCase{"AddressPadded", "192.168.1.10" + std::string(8, ' '), "192.168.1.10"},
                      AddressCase{"LastPartOnlyIsNotZero", "0.0.0.1", "0.0.0.1"},
                      AddressCase{"BroadcastIsAnAddress", "255.255.255.255", "255.255.255.255"},
                      // Not an address at all: passed on, and the dial refuses it.
                      AddressCase{"Name", "van.example         ", "van.example"},
                      AddressCase{"ZeroWithATail", "0.0.0.0x", "0.0.0.0x"}),
    [](const ::testing::TestParamInfo<AddressCase>& c) { return std::string(c.param.name); });

}  // namespace

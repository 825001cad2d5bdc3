#include "ui/dotted_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddressCase {
  const char* in;
  const char* out;
};

class ForFieldTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ForFieldTest, ShowsOnlyAWholeAddress) {
  EXPECT_EQ(std::string(varnik::AddressForField(GetParam().in).data()), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ForFieldTest,
    ::testing::Values(AddressCase{"192.168.1.10        ", "192.168.1.10"},
                      AddressCase{"10.0.0.2", "10.0.0.2"}, AddressCase{"255.255.255.255", "255.255.255.255"},
                      AddressCase{"001.002.003.004", "1.2.3.4"}, AddressCase{"", ""},
                      AddressCase{"                    ", ""}, AddressCase{"10.0.0.256", ""},
                      AddressCase{"10.0.0", ""}, AddressCase{"10..0.1", ""}, AddressCase{"10.0.0.1.5", ""},
                      AddressCase{"host.example", ""}, AddressCase{"1.2.3.4 x", ""},
                      AddressCase{".1.2.3", ""}, AddressCase{"1.2.3.", ""}, AddressCase{"1.2.3.1234", ""}));

class FromFieldTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(FromFieldTest, ReadsAsTheAddressControlDoes) {
  EXPECT_EQ(std::string(varnik::AddressFromField(GetParam().in).data()), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(Fields, FromFieldTest,
                         ::testing::Values(AddressCase{"192.168.1.10", "192.168.1.10"},
                                           AddressCase{"192.168.", "192.168.0.0"},
                                           AddressCase{"7", "7.0.0.0"}, AddressCase{"...9", "0.0.0.9"},
                                           AddressCase{"", ""}, AddressCase{"...", ""},
                                           AddressCase{"1.2.3.4.5", ""}, AddressCase{"1.2.3.256", ""},
                                           AddressCase{"1.2.3.a", ""}, AddressCase{"1.2.3.0004", ""},
                                           AddressCase{"1 .2.3.4", ""}));

class OutOfRangeTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(OutOfRangeTest, NamesThePartAbove255) {
  EXPECT_EQ(std::string(varnik::PartOutOfRange(GetParam().in)), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(Fields, OutOfRangeTest,
                         ::testing::Values(AddressCase{"300.1.2.3", "300"}, AddressCase{"1.2.3.256", "256"},
                                           AddressCase{"10.999.", "999"}, AddressCase{"1.2.3.1000", "1000"},
                                           AddressCase{"255.255.255.255", ""}, AddressCase{"192.168.", ""},
                                           AddressCase{"", ""}, AddressCase{"...", ""},
                                           AddressCase{"030.1.2.3", ""}));

}  // namespace

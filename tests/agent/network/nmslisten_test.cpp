// nmslisten receiving the reporter's real datagrams.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "network/nms_reporter.h"
#include "nms_probe_support.h"
#include "platform/text_codec.h"
#include "probe_expected_texts.h"
#include "test_support.h"

namespace {

using nms_probe_test::Child;

std::string NmslistenPath() { return testing_support::ToolsDir() + "/nmslisten/nmslisten"; }

int PortOf(const std::string& first_line) {
  int port = 0;
  return std::sscanf(first_line.c_str(), "nmslisten: port %d", &port) == 1 ? port : 0;
}

TEST(NmslistenTest, PrintsEachReportDecodedAndInHex) {
  Child listener(NmslistenPath(), {"--port", "0", "--count", "2", "--timeout", "20"});
  const int port = PortOf(listener.ReadLine());
  ASSERT_GT(port, 0);

  testing_support::TempDir dir;
  std::array<char, varnik::kHomeDirBytes> home{};
  std::snprintf(home.data(), home.size(), "%s", dir.path().c_str());
  testing_support::FakeClock clock;
  varnik::NmsReporter reporter(clock, home, std::chrono::milliseconds(100));
  ASSERT_EQ(reporter.Start("127.0.0.1", port, "A123456789", nms_probe_test::expected::kShopName8,
                           "0212345678901234", "V1.0"),
            1);
  ASSERT_EQ(listener.Wait(10000), 0) << listener.output();
  reporter.Stop();

  const std::string& out = listener.output();
  EXPECT_NE(out.find("report 1: 83 bytes from 127.0.0.1:"), std::string::npos) << out;
  EXPECT_NE(out.find("report 2: 83 bytes from 127.0.0.1:"), std::string::npos) << out;
  EXPECT_NE(out.find("cat-id    0..9  \"A123456789\""), std::string::npos) << out;
  EXPECT_NE(out.find("version  25..38 \"LPC32_S_061031\""), std::string::npos) << out;
  // The CP949 name is shown as UTF-8, blank-padded to its 20 bytes (12 blanks).
  const std::string name = platform::Cp949ToUtf8(nms_probe_test::expected::kShopName8);
  EXPECT_NE(out.find("name     39..58 \"" + name + std::string(12, ' ') + "\""), std::string::npos) << out;
  EXPECT_NE(out.find("phone    69..82 \"02123456789012\""), std::string::npos) << out;
  EXPECT_NE(out.find("  0  41 31 32 33"), std::string::npos) << "the hex rows" << out;
}

TEST(NmslistenTest, TimesOutWithoutTheCountAndRefusesBadArguments) {
  Child quiet(NmslistenPath(), {"--count", "1", "--timeout", "1"});
  EXPECT_GT(PortOf(quiet.ReadLine()), 0);
  EXPECT_EQ(quiet.Wait(10000), 1);

  Child bad(NmslistenPath(), {"--port", "70000"});
  EXPECT_EQ(bad.Wait(10000), 2);
}

}  // namespace

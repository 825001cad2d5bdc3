#include "network/nms_reporter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nms_probe_support.h"
#include "platform/udp_socket.h"
#include "probe_expected_texts.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using nms_probe_test::Bytes;
using nms_probe_test::UdpListener;
using testing_support::FakeClock;
using testing_support::ReadFile;
using testing_support::TempDir;

std::string AsText(const varnik::NmsReport& report) {
  return std::string(reinterpret_cast<const char*>(report.data()), report.size());
}
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- The report's bytes ----------------------------------------------------

struct ReportCase {
  const char* name;
  std::string cat_id, address, shop_name, shop_phone;
  std::string expected;
};
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ReportBytesTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportBytesTest, FieldsSitAtTheirOffsetsBlankPaddedAndCut) {
  const ReportCase& c = GetParam();
  varnik::NmsReport report{};
  report.fill('#');
  varnik::BuildNmsReport(c.cat_id, c.address, c.shop_name, c.shop_phone, report);
  ASSERT_EQ(c.expected.size(), 83u);
  EXPECT_EQ(AsText(report), c.expected);
}

const std::string kTag = "LPC32_S_061031";
const std::string kTen(10, ' ');

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportBytesTest,
    ::testing::Values(
        // CAT-ID of 10, address and 4 blanks, a name of 8 bytes and 12 blanks,
        // the filler, the 10-digit number and 4 blanks.
        ReportCase{"Example", "A123456789", "192.168.0.7", nms_probe_test::expected::kShopName8, "0212345678",
                   "A123456789"
                   "192.168.0.7    " +
                       kTag + std::string(nms_probe_test::expected::kShopName8) + std::string(12, ' ') +
                       kTen + "0212345678    "},
        ReportCase{"LongPhoneCutTo14", "A123456789", "10.1.2.3", "SHOP", "0212345678901234",
                   "A123456789"
                   "10.1.2.3       " +
                       kTag + "SHOP" + std::string(16, ' ') + kTen + "02123456789012"},
        ReportCase{
            "NoAddressAndShortCatId", "CAT", "", "", "",
            "CAT       " + std::string(15, ' ') + kTag + std::string(20, ' ') + kTen + std::string(14, ' ')},
        ReportCase{"OverlongValuesCut", "ABCDEFGHIJKLMN", "255.255.255.255", std::string(25, 'n'),
                   std::string(16, '9'),
                   "ABCDEFGHIJ"
                   "255.255.255.255" +
                       kTag + std::string(20, 'n') + kTen + std::string(14, '9')},
        ReportCase{"ValueEndsAtItsNul", std::string("AB\0CD", 5), "1.2.3.4", "X", "1",
                   "AB        "
                   "1.2.3.4        " +
                       kTag + "X" + std::string(19, ' ') + kTen + "1" + std::string(13, ' ')}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ReportAddressTest, TheLastAddressOfTheLookupIsReportedButNeverALoopbackOne) {
  struct Case {
    std::vector<const char*> listed;
    const char* reported;
  };
  const Case cases[] = {
      {{}, ""},
      {{"10.0.0.1"}, "10.0.0.1"},
      {{"10.0.0.1", "192.168.0.7"}, "192.168.0.7"},
      {{"127.0.1.1"}, ""},  // Debian's entry for the host's own name
      {{"192.168.0.7", "127.0.1.1"}, "192.168.0.7"},
      {{"127.0.0.1", "10.1.2.3", "127.9.9.9"}, "10.1.2.3"},
      {{"128.0.0.1"}, "128.0.0.1"},
  };
  for (const Case& c : cases) {
    std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> addresses{};
    for (std::size_t i = 0; i < c.listed.size(); ++i)
      std::snprintf(addresses[i].data(), 16, "%s", c.listed[i]);
    EXPECT_EQ(varnik::ReportAddress(addresses, c.listed.size()), c.reported) << c.listed.size();
  }
}

TEST(ReportAddressTest, TheWayToTheServerGivesAnAddressWhenTheLookupHasNone) {
  platform::Ipv4Text16 local{};
  ASSERT_TRUE(platform::LocalAddressToward(platform::MakeIpv4SocketAddress("127.0.0.1", 9), local));
  EXPECT_STREQ(local.data(), "127.0.0.1");
}

// ---- The reporter on real sockets and files --------------------------------

class NmsReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.File("log"));
    std::snprintf(home_.data(), home_.size(), "%s", dir_.path().c_str());
  }

  std::string LogFile() const { return dir_.File("log/VUR20240305.log"); }
  std::vector<std::string> LogLines() const {
    const std::string text = ReadFile(LogFile());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start) + "<no CR LF>");
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // The report this PC sends: the settings below and the lookup's last address.
  static std::string ExpectedReport() {
    std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> addresses{};
    const std::size_t n = platform::HostIpv4Addresses(addresses);
    // The tests' NMS server is on this machine: without another address of
    // the host, the way there starts at 127.0.0.1.
    std::string_view address = varnik::ReportAddress(addresses, n);
    if (address.empty()) address = "127.0.0.1";
    varnik::NmsReport report{};
    varnik::BuildNmsReport("A123456789", address, "SHOP", "0212345678", report);
    return AsText(report);
  }

  int StartTo(varnik::NmsReporter& reporter, int port, const char* address = "127.0.0.1      ") {
    return reporter.Start(address, port, "A123456789", "SHOP", "0212345678", "V1.0");
  }

  TempDir dir_;
  std::array<char, varnik::kHomeDirBytes> home_{};
  FakeClock clock_;
  UdpListener nms_;
};

TEST_F(NmsReporterTest, FirstReportAtOnceThenOnePerPeriodUnchanged) {
  varnik::NmsReporter reporter(clock_, home_, 150ms);
  ASSERT_GT(nms_.port(), 0);
  const auto started = nms_probe_test::SteadyClock::now();
  ASSERT_EQ(StartTo(reporter, nms_.port()), 1);
  EXPECT_TRUE(reporter.HoldsThread());
  std::vector<nms_probe_test::SteadyClock::time_point> arrivals;
  for (int i = 0; i < 3; ++i) {
    const auto datagram = nms_.Receive(3s);
    ASSERT_TRUE(datagram.has_value()) << "report " << i << " did not arrive";
    arrivals.push_back(nms_probe_test::SteadyClock::now());
    EXPECT_EQ(AsText(*datagram), ExpectedReport());
  }
  EXPECT_LT(arrivals[0] - started, 1s) << "the first report leaves as soon as the thread runs";
  EXPECT_GE(arrivals[1] - arrivals[0], 130ms);
  EXPECT_GE(arrivals[2] - arrivals[1], 130ms);
  EXPECT_EQ(reporter.Version(), "V1.0");
  reporter.Stop();
  EXPECT_FALSE(std::filesystem::exists(LogFile())) << "nothing failed, nothing is logged";
}

TEST_F(NmsReporterTest, StopCutsTheWaitShortAndASecondStopDoesNothing) {
  varnik::NmsReporter reporter(clock_, home_);  // the real 180-second period
  ASSERT_EQ(StartTo(reporter, nms_.port()), 1);
  ASSERT_TRUE(nms_.Receive(3s).has_value());
  std::this_thread::sleep_for(20ms);  // the thread is in its wait now
  const auto before = nms_probe_test::SteadyClock::now();
  reporter.Stop();
  const auto took = nms_probe_test::SteadyClock::now() - before;
  EXPECT_LT(took, 500ms);
  EXPECT_FALSE(reporter.HoldsThread());
  EXPECT_FALSE(reporter.HoldsSocket());
  reporter.Stop();
  EXPECT_FALSE(reporter.HoldsThread());
  EXPECT_FALSE(nms_.Receive(200ms).has_value());
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(NmsReporterTest, StopWithoutStartChangesNothing) {
  varnik::NmsReporter reporter(clock_, home_);
  reporter.Stop();
  reporter.Stop();
  EXPECT_FALSE(reporter.HoldsThread());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("log")));
}

// UDP port 0 names no port: the kernel refuses the sendto (EINVAL) before
// anything leaves, the way an unreachable server fails on Windows.
TEST_F(NmsReporterTest, AFailedSendIsLoggedOnceAndEndsTheReports) {
  varnik::NmsReporter reporter(clock_, home_, 20ms);
  ASSERT_EQ(StartTo(reporter, 0), 1);
  const auto until = nms_probe_test::SteadyClock::now() + 3s;
  while (reporter.IsReporting() && nms_probe_test::SteadyClock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(reporter.IsReporting()) << "the thread ends after the failed send";
  std::this_thread::sleep_for(200ms);  // ten periods: a reporter still sending would log again
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("09:07:03 > ") + nms_probe_test::expected::kSendFailedLabel + ": " +
                          platform::SocketErrorText(EINVAL));
  EXPECT_TRUE(reporter.HoldsSocket()) << "the socket stays open until Stop";
  reporter.Stop();
  EXPECT_FALSE(reporter.HoldsSocket());
  EXPECT_EQ(LogLines().size(), 1u);

  // The next Start reports again.
  ASSERT_EQ(StartTo(reporter, nms_.port()), 1);
  EXPECT_TRUE(nms_.Receive(3s).has_value());
}

TEST_F(NmsReporterTest, AStartWithoutStopReplacesTheRunningThread) {
  varnik::NmsReporter reporter(clock_, home_);
  ASSERT_EQ(StartTo(reporter, nms_.port()), 1);
  ASSERT_TRUE(nms_.Receive(3s).has_value());
  UdpListener other;
  ASSERT_EQ(StartTo(reporter, other.port()), 1);
  EXPECT_TRUE(other.Receive(3s).has_value());
  reporter.Stop();
  EXPECT_FALSE(nms_.Receive(100ms).has_value()) << "the first thread sent nothing more";
}

// Blanks and the "0.0.0.0" older Windows builds wrote for an empty address
// field set no NMS server: no report goes anywhere (to 0.0.0.0 Linux would
// deliver it to this PC, Windows would refuse it) and nothing is logged.
TEST_F(NmsReporterTest, NoServerSetSendsNothingAndLogsNothing) {
  for (const char* address : {"               ", "0.0.0.0        ", "", "000.000.000.000"}) {
    varnik::NmsReporter reporter(clock_, home_, 20ms);
    EXPECT_EQ(StartTo(reporter, nms_.port(), address), 0) << "[" << address << "]";
    EXPECT_FALSE(reporter.HoldsThread());
    EXPECT_FALSE(reporter.IsReporting());
    reporter.Stop();
  }
  // A listener on this PC's own port: a report sent to 0.0.0.0 would land here.
  EXPECT_FALSE(nms_.Receive(200ms).has_value());
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(NmsReporterTest, APortBeyondSixteenBitsIsRefusedAndLogged) {
  varnik::NmsReporter reporter(clock_, home_);
  EXPECT_EQ(StartTo(reporter, 65536 + nms_.port()), 0);
  EXPECT_FALSE(reporter.HoldsThread());
  EXPECT_FALSE(nms_.Receive(200ms).has_value()) << "the port must not wrap round to a real one";
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0],
            "09:07:03 > NMS server port " + std::to_string(65536 + nms_.port()) + " is out of range");
}

TEST_F(NmsReporterTest, WithTheLogFolderMissingReportsGoOnAndNoFolderIsMade) {
  std::filesystem::remove(dir_.File("log"));
  varnik::NmsReporter reporter(clock_, home_, 20ms);
  ASSERT_EQ(StartTo(reporter, nms_.port()), 1);
  EXPECT_TRUE(nms_.Receive(3s).has_value());
  EXPECT_EQ(reporter.WriteLog("lost"), 0);
  reporter.Stop();
  // A failing reporter ends the same way, its line lost.
  ASSERT_EQ(StartTo(reporter, 0), 1);
  const auto until = nms_probe_test::SteadyClock::now() + 3s;
  while (reporter.IsReporting() && nms_probe_test::SteadyClock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(reporter.IsReporting());
  reporter.Stop();
  EXPECT_FALSE(std::filesystem::exists(dir_.File("log")));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// ---- The log file -----------------------------------------------------------

struct LogCase {
  const char* name;
  std::string text;
  std::string expected_line;  // as on disk, with CR LF
};
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class LogLineTest : public NmsReporterTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogLineTest, ALineGoesToTheDaysFileWithTheTimeInFront) {
  const LogCase& c = GetParam();
  varnik::NmsReporter reporter(clock_, home_);  // logging needs no Start
  clock_.SetNow({2024, 3, 5, 9, 7, 3});
  EXPECT_EQ(reporter.WriteLog(c.text), 1);
  const std::string written = ReadFile(LogFile());
  EXPECT_EQ(written, c.expected_line);
  EXPECT_LE(written.size(), varnik::kLogLineBytes);
}

const std::string kPrefix = "09:07:03 > ";
// 1039 bytes with CR LF leave 1026 for the text after the 11-byte prefix.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineTest,
    ::testing::Values(LogCase{"Short", "hello", kPrefix + "hello\r\n"},
                      LogCase{"Empty", "", kPrefix + "\r\n"},
                      LogCase{"ExactlyFull", std::string(1026, 'x'),
                              kPrefix + std::string(1026, 'x') + "\r\n"},
                      LogCase{"LongerCut", std::string(2000, 'x'), kPrefix + std::string(1026, 'x') + "\r\n"},
                      // A double-byte character that would straddle the end is left out whole.
                      LogCase{"DoubleByteNotSplit",
                              std::string(1025, 'x') + std::string(nms_probe_test::expected::kShopName8, 2),
                              kPrefix + std::string(1025, 'x') + "\r\n"},
                      LogCase{"DoubleByteThatFits",
                              std::string(1024, 'x') + std::string(nms_probe_test::expected::kShopName8, 2),
                              kPrefix + std::string(1024, 'x') +
                                  std::string(nms_probe_test::expected::kShopName8, 2) + "\r\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(NmsReporterTest, EachDayHasItsOwnFileAndLinesAreAppended) {
  varnik::NmsReporter reporter(clock_, home_);
  clock_.SetNow({2024, 3, 5, 9, 7, 3});
  ASSERT_EQ(reporter.WriteLog("one"), 1);
  clock_.SetNow({2024, 3, 5, 23, 59, 59});
  ASSERT_EQ(reporter.WriteLog("two"), 1);
  clock_.SetNow({2024, 3, 6, 0, 0, 1});
  ASSERT_EQ(reporter.WriteLog("three"), 1);
  EXPECT_EQ(ReadFile(LogFile()), "09:07:03 > one\r\n23:59:59 > two\r\n");
  EXPECT_EQ(ReadFile(dir_.File("log/VUR20240306.log")), "00:00:01 > three\r\n");
}

// The log folder buffer holds 255 bytes: a home folder of 253 leaves no room
// for "/log", even when that folder exists.
TEST_F(NmsReporterTest, AHomeFolderTooLongForTheLogFolderLosesTheLine) {
  const std::string home = dir_.path() + "/" + std::string(252 - dir_.path().size(), 'd');
  ASSERT_EQ(home.size(), 253u);
  std::filesystem::create_directories(home + "/log");
  std::snprintf(home_.data(), home_.size(), "%s", home.c_str());
  varnik::NmsReporter reporter(clock_, home_);
  EXPECT_EQ(reporter.WriteLog("lost"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(home + "/log"));
  // A home folder of 251 fits exactly: with "/log" it is 255 bytes.
  const std::string fits = dir_.path() + "/" + std::string(250 - dir_.path().size(), 'e');
  std::filesystem::create_directories(fits + "/log");
  std::snprintf(home_.data(), home_.size(), "%s", fits.c_str());
  EXPECT_EQ(reporter.WriteLog("kept"), 1);
  EXPECT_EQ(ReadFile(fits + "/log/VUR20240305.log"), "09:07:03 > kept\r\n");
}

}  // namespace

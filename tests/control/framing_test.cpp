// ReqVan's frames, byte for byte as the agent's window receives them, for
// every form of the command letters and at the edges of the buffers.
#include <gtest/gtest.h>

#include <string>

#include "control_fakes.h"
#include "core/request_frame.h"
#include "rurivo/shared.h"

namespace tarvox_test {
namespace {

using tarvox::kReqVanNoAgent;
using tarvox::kReqVanRefused;
using tarvox::kReqVanSent;

const std::string kStx = "\x02";
const std::string kEtx = "\x03";
const std::string kEsc = "\x1b";

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// `n` hexadecimal digits "0123456789ABCDEF0123..." and the bytes they make.
std::string HexDigits(std::size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += kDigits[i % 16];
  return text;
}
std::string HexBytes(std::size_t pairs) {
  std::string bytes;
  for (std::size_t i = 0; i < pairs; ++i) {
    const int high = static_cast<int>((2 * i) % 16);
    const int low = static_cast<int>((2 * i + 1) % 16);
    bytes += static_cast<char>((high << 4) | low);
  }
  return bytes;
}

// An image-data request of `length` characters: I ESC S 0 0, four
// characters that are not used, then hexadecimal digits.
std::string ImageRequest(std::size_t length) { return "I" + kEsc + "S00" + "wxyz" + HexDigits(length - 9); }

std::string Length4(std::size_t n) {
  char text[8];
  std::snprintf(text, sizeof text, "%04zu", n);
  return text;
}

// The image frame of a request of `length` characters: N data bytes, of
// which at most 1,046 are converted, the rest spaces.
std::string ImageFrame(std::size_t length) {
  const std::size_t n = (length - 9) / 2;
  const std::size_t converted = std::min<std::size_t>(n, 1046);
  return kStx + "I" + Length4(n + 8) + kEsc + "S01" + Length4(n) + HexBytes(converted) +
         Repeat(' ', n - converted) + kEtx;
}

struct FrameCase {
  const char* name;
  std::string request;
  std::int32_t result;
  std::string frame;  // empty: nothing is sent
  const char* refusal = "";
};

std::vector<FrameCase> Cases() {
  return {
      {"F", "F", kReqVanSent, kStx + "F0000" + kEtx},
      {"FUsesNothingElse", "F9999XYZ", kReqVanSent, kStx + "F0000" + kEtx},
      {"CardRequest", "B0010ABCDEFGHIJ", kReqVanSent, kStx + "B0010ABCDEFGHIJ" + kEtx},
      {"BAloneHasTenZeroBytes", "B", kReqVanSent, kStx + "B0010" + std::string(10, '\0') + kEtx},
      {"CIgnoresCharacters1To4", "C9999XY", kReqVanSent, kStx + "C0010XY" + std::string(8, '\0') + kEtx},
      {"DTakesTenCharacters", "D0010ABCDEFGHIJKLMNOP", kReqVanSent, kStx + "D0010ABCDEFGHIJ" + kEtx},
      {"RequestEndsAtItsZeroByte", std::string("B0010AB\0CDEFGH", 14), kReqVanSent,
       kStx + "B0010AB" + std::string(8, '\0') + kEtx},
      {"GFilledWithSpaces", "G1234XY", kReqVanSent, kStx + "G0074XY" + Repeat(' ', 72) + kEtx},
      {"GAloneIsAllSpaces", "G", kReqVanSent, kStx + "G0074" + Repeat(' ', 74) + kEtx},
      {"GCutTo74", "G1234" + Repeat('x', 80), kReqVanSent, kStx + "G0074" + Repeat('x', 74) + kEtx},
      {"IOrdinary", "I123", kReqVanSent, kStx + "I0003123" + kEtx},
      {"IAlone", "I", kReqVanSent, kStx + "I0000" + kEtx},
      {"ImageMarkerAt1551IsOrdinary", ImageRequest(1551), kReqVanSent,
       kStx + "I1550" + ImageRequest(1551).substr(1) + kEtx},
      {"ImageDataFrom1552", ImageRequest(1552), kReqVanSent, ImageFrame(1552)},
      {"ImageOf1561Characters", ImageRequest(1561), kReqVanSent, ImageFrame(1561)},
      {"ImageWithOddHexText", ImageRequest(1560), kReqVanSent, ImageFrame(1560)},
      {"ImageBeyondConversionIsSpaces", ImageRequest(3999), kReqVanSent, ImageFrame(3999)},
      {"LongIWithoutMarkerIsOrdinary", "I" + kEsc + "S01" + HexDigits(1600), kReqVanSent,
       kStx + "I1604" + kEsc + "S01" + HexDigits(1600) + kEtx},
      {"LongestOrdinaryIThatFits", "I" + Repeat('7', 3991), kReqVanSent,
       kStx + "I3991" + Repeat('7', 3991) + kEtx},
      {"FirstOrdinaryIThatDoesNotFit", "I" + Repeat('7', 3992), kReqVanRefused, "", "REQ ERROR: Length"},
      {"RequestLongerThanItsCopy", "B" + Repeat('1', 3999), kReqVanRefused, "", "REQ ERROR: Length"},
      {"LowerCaseB", "b0010ABCDEFGHIJ", kReqVanRefused, "", "REQ ERROR: Format"},
      {"LowerCaseI", "i123", kReqVanRefused, "", "REQ ERROR: Format"},
      {"EmptyRequest", "", kReqVanRefused, "", "REQ ERROR: Format"},
      {"NoCommandLetter", "M0010ABCDEFGHIJ", kReqVanRefused, "", "REQ ERROR: Format"},
      {"LeadingZeroByte", std::string("\0B0010", 6), kReqVanRefused, "", "REQ ERROR: Format"},
      {"LongRequestWithoutCommandLetter", "x" + Repeat('1', 5000), kReqVanRefused, "", "REQ ERROR: Format"},
  };
}

class Framing : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Framing, AgentWindowReceivesTheFrame) {
  const FrameCase& c = GetParam();
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.window.sent.clear();
  rig.status.writes.clear();
  control->rig.trace.points.clear();

  EXPECT_EQ(control->ctrl->ReqVan(c.request), c.result);
  if (c.frame.empty()) {
    EXPECT_TRUE(rig.window.sent.empty());
    EXPECT_TRUE(rig.status.writes.empty());
    EXPECT_EQ(control->rig.trace.points, std::vector<std::string>{c.refusal});
    return;
  }
  ASSERT_EQ(rig.window.sent.size(), 1u);
  const FakeAgentWindow::Sent& sent = rig.window.sent[0];
  EXPECT_EQ(sent.message, rurivo::kWmCopyData);
  EXPECT_EQ(sent.bytes.size(), c.frame.size());
  EXPECT_EQ(sent.bytes, c.frame);
  EXPECT_EQ(sent.wparam, c.frame.size()) << "wParam is the frame's length";
  EXPECT_EQ(sent.dwdata, 0u);
  EXPECT_EQ(rig.status.writes,
            (std::vector<std::string>{"AppStatus=0", "TarvoxAsker=" + control->ctrl->asker_token()}));
  EXPECT_EQ(control->rig.trace.points, std::vector<std::string>{"INIT : " + c.frame});
}

TEST_P(Framing, WithoutTheAgentNothingIsSent) {
  const FrameCase& c = GetParam();
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.agent.window = false;
  rig.window.sent.clear();
  rig.status.writes.clear();
  const int opens = rig.areas.opens;

  EXPECT_EQ(control->ctrl->ReqVan(c.request), c.frame.empty() ? kReqVanRefused : kReqVanNoAgent);
  EXPECT_TRUE(rig.window.sent.empty());
  EXPECT_TRUE(rig.status.writes.empty()) << "AppStatus is not written";
  EXPECT_EQ(rig.areas.opens, opens) << "polling is not restarted";
}

INSTANTIATE_TEST_SUITE_P(Requests, Framing, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FrameCase>& param_info) {
                           return param_info.param.name;
                         });

TEST(FramingEdges, ImageOf1561CharactersHasTheLengthsOfItsData) {
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.window.sent.clear();
  ASSERT_EQ(control->ctrl->ReqVan(ImageRequest(1561)), kReqVanSent);
  const std::string& frame = rig.window.sent.at(0).bytes;
  EXPECT_EQ(frame.size(), 791u);
  EXPECT_EQ(frame.substr(2, 4), "0784");
  EXPECT_EQ(frame.substr(6, 4), kEsc + "S01");
  EXPECT_EQ(frame.substr(10, 4), "0776");
  EXPECT_EQ(frame.back(), '\x03');
}

TEST(FramingEdges, AWindowThatNeverTakesTheFrameIsNoHandOver) {
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.window.drops_messages = true;
  const int opens = rig.areas.opens;
  EXPECT_EQ(control->ctrl->ReqVan("B0010ABCDEFGHIJ"), kReqVanNoAgent);
  EXPECT_EQ(rig.areas.opens, opens) << "polling is not restarted";
  EXPECT_TRUE(control->rig.trace.points.empty());
}

TEST(FramingEdges, AnAnswerWhileTheFrameIsHandedOverIsDelivered) {
  // A terminal that answers at once: the agent has the answer, and has
  // written "AppStatus" = "1", before the hand-over returns, and long before
  // the next tick.
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.Ask(*control);
  rig.agent.SetAnswer("I0002P1");
  rig.agent.SetFlag('1');
  rig.status.Set("AppStatus", "1");
  TarvoxRig::Advance(*control, 200);
  ASSERT_TRUE(control->ctrl->req_cat()) << "suspended after the first answer";

  rig.window.on_copy_data = [&] {
    rig.status.Write("LUMOCHK", "AppStatus", "0");  // the agent takes the request
    rig.agent.SetAnswer("I0002P2");
    rig.agent.SetFlag('1');
    rig.status.Write("LUMOCHK", "AppStatus", "1");
  };
  ASSERT_EQ(control->ctrl->ReqVan("I12"), kReqVanSent);
  EXPECT_EQ(rig.status.Get("AppStatus"), "1") << "the answer's status is not written over";
  EXPECT_FALSE(control->ctrl->req_cat()) << "the request ends the suspension";
  TarvoxRig::Advance(*control, 200);
  EXPECT_EQ(control->rig.events.fired, (std::vector<std::string>{"I0002P1", "I0002P2"}));
}

TEST(FramingEdges, ARequestThatIsNotSentKeepsTheSuspension) {
  TarvoxRig rig;
  auto control = rig.NewControl();
  rig.agent.SetAnswer("I0002P1");
  rig.agent.SetFlag('1');
  TarvoxRig::Advance(*control, 200);
  ASSERT_TRUE(control->ctrl->req_cat());
  EXPECT_EQ(control->ctrl->ReqVan("i12"), kReqVanRefused);
  rig.agent.window = false;
  EXPECT_EQ(control->ctrl->ReqVan("I12"), kReqVanNoAgent);
  EXPECT_TRUE(control->ctrl->req_cat());
}

TEST(FramingEdges, ASentFrameRestartsPollingWithoutAcknowledging) {
  TarvoxRig rig;
  auto control = rig.NewControl(false);
  ASSERT_EQ(control->ctrl->ReqVan("F"), kReqVanSent);
  EXPECT_TRUE(control->rig.window.running()) << "the timer is set";
  EXPECT_TRUE(control->ctrl->int_open());
  EXPECT_TRUE(control->ctrl->double_open());
  ASSERT_EQ(rig.window.sent.size(), 1u) << "no WM_SP_MSG after a request";
}

struct HexCase {
  const char* name;
  std::string text;
  std::size_t capacity;
  std::string bytes;
};

class HexToBytesTable : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToBytesTable, Converts) {
  const HexCase& c = GetParam();
  std::vector<std::uint8_t> text(c.text.begin(), c.text.end());
  text.push_back(0);
  std::vector<std::uint8_t> out(c.capacity + 4, 0xEE);
  const std::size_t n = tarvox::HexToBytes(text.data(), text.size(), out.data(), c.capacity);
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.bytes);
  for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "written past the bytes at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HexToBytesTable,
    ::testing::Values(HexCase{"UpperAndLower", "0A1bFf", 16, "\x0a\x1b\xff"},
                      HexCase{"OddLastCharacterTakesTheZeroByte", "ABC", 16, "\xab\xc0"},
                      HexCase{"NonDigitsCountAsZero", "G1z2", 16, "\x01\x02"}, HexCase{"Empty", "", 16, ""},
                      HexCase{"StopsAtCapacity", "0102030405", 2, "\x01\x02"},
                      HexCase{"AtMost2092Characters", HexDigits(3000), 4000, HexBytes(1046)}),
    [](const ::testing::TestParamInfo<HexCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace tarvox_test

// The host's judgement of a request head: which requests get tarvox.js,
// which become a control's WebSocket, and which are refused, before
// anything reaches a control.
#include "core/handshake_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarvox_test {
namespace {

using tarvox::host::AllowList;
using tarvox::host::Decide;
using tarvox::host::HeadStatus;
using tarvox::host::NormalizeOrigin;
using tarvox::host::ParseRequestHead;
using tarvox::host::RequestHead;
using tarvox::host::Verdict;

constexpr std::uint16_t kPort = 27949;

std::string Upgrade(const std::string& host, const std::string& origin,
                    const std::string& target = "/tarvox") {
  std::string head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!origin.empty()) head += "Origin: " + origin + "\r\n";
  head +=
      "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: "
      "dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  return head;
}

struct DecideCase {
  const char* name;
  std::string head;
  Verdict verdict;
};

class Decision : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decision, Judged) {
  AllowList allowed;
  ASSERT_TRUE(allowed.Add("http://127.0.0.1:8080"));
  ASSERT_TRUE(allowed.Add("https://pos.example"));
  RequestHead head;
  std::size_t length = 0;
  ASSERT_EQ(ParseRequestHead(GetParam().head, head, length), HeadStatus::kOk);
  EXPECT_EQ(length, GetParam().head.size());
  const auto decision = Decide(head, kPort, allowed);
  EXPECT_EQ(decision.verdict, GetParam().verdict) << decision.reason;
}

const std::string kOurs = "127.0.0.1:27949";

INSTANTIATE_TEST_SUITE_P(
    Heads, Decision,
    ::testing::Values(
        DecideCase{"Script", "GET /tarvox.js HTTP/1.1\r\nHost: 127.0.0.1:27949\r\n\r\n",
                   Verdict::kServeScript},
        DecideCase{"ScriptByLocalhost", "GET /tarvox.js HTTP/1.1\r\nhost: LocalHost:27949\r\n\r\n",
                   Verdict::kServeScript},
        DecideCase{"ScriptHead", "HEAD /tarvox.js?v=2 HTTP/1.1\r\nHost: 127.0.0.1:27949\r\n\r\n",
                   Verdict::kServeScript},
        DecideCase{"ScriptPosted", "POST /tarvox.js HTTP/1.1\r\nHost: 127.0.0.1:27949\r\n\r\n",
                   Verdict::kNotAllowed},
        DecideCase{"OtherPath", "GET /etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:27949\r\n\r\n",
                   Verdict::kNotFound},
        DecideCase{"ScriptForAnotherHost", "GET /tarvox.js HTTP/1.1\r\nHost: attacker.example:27949\r\n\r\n",
                   Verdict::kForeignHost},
        DecideCase{"NoHost", "GET /tarvox.js HTTP/1.1\r\n\r\n", Verdict::kBadRequest},
        DecideCase{"TwoHosts", "GET /tarvox.js HTTP/1.1\r\nHost: 127.0.0.1:27949\r\nHost: x:1\r\n\r\n",
                   Verdict::kBadRequest},
        DecideCase{"Socket", Upgrade(kOurs, "http://127.0.0.1:8080"), Verdict::kUpgrade},
        DecideCase{"SocketOriginWrittenDifferently", Upgrade("localhost:27949", "HTTPS://POS.example:443"),
                   Verdict::kUpgrade},
        DecideCase{"SocketWithQuery", Upgrade(kOurs, "https://pos.example", "/tarvox?page=1"),
                   Verdict::kUpgrade},
        DecideCase{"RebindingHost", Upgrade("attacker.example:27949", "http://127.0.0.1:8080"),
                   Verdict::kForeignHost},
        DecideCase{"HostOnAnotherPort", Upgrade("127.0.0.1:8080", "http://127.0.0.1:8080"),
                   Verdict::kForeignHost},
        DecideCase{"HostWithoutPort", Upgrade("127.0.0.1", "http://127.0.0.1:8080"), Verdict::kForeignHost},
        DecideCase{"HostLookingLikeLocalhost",
                   Upgrade("localhost.attacker.example:27949", "http://127.0.0.1:8080"),
                   Verdict::kForeignHost},
        DecideCase{"HostOfAnotherLoopbackAddress", Upgrade("127.0.0.2:27949", "http://127.0.0.1:8080"),
                   Verdict::kForeignHost},
        DecideCase{"OriginNotAllowed", Upgrade(kOurs, "https://attacker.example"), Verdict::kForeignOrigin},
        DecideCase{"OriginOnAnotherPort", Upgrade(kOurs, "http://127.0.0.1:8081"), Verdict::kForeignOrigin},
        DecideCase{"OriginOfPlainHttp", Upgrade(kOurs, "http://pos.example"), Verdict::kForeignOrigin},
        DecideCase{"OriginNull", Upgrade(kOurs, "null"), Verdict::kForeignOrigin},
        DecideCase{"NoOrigin", Upgrade(kOurs, ""), Verdict::kForeignOrigin},
        DecideCase{"TwoOrigins",
                   "GET /tarvox HTTP/1.1\r\nHost: 127.0.0.1:27949\r\nOrigin: http://127.0.0.1:8080\r\n"
                   "Origin: https://attacker.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                   Verdict::kBadRequest},
        DecideCase{"SocketWithoutUpgrade",
                   "GET /tarvox HTTP/1.1\r\nHost: 127.0.0.1:27949\r\nOrigin: http://127.0.0.1:8080\r\n\r\n",
                   Verdict::kBadRequest}),
    [](const ::testing::TestParamInfo<DecideCase>& param_info) { return param_info.param.name; });

TEST(RequestHead, WaitsForTheEmptyLineAndRefusesWhatIsNoHead) {
  RequestHead head;
  std::size_t length = 0;
  EXPECT_EQ(ParseRequestHead("GET /tarvox.js HTTP/1.1\r\nHost: 127.0.0.1:1\r\n", head, length),
            HeadStatus::kIncomplete);
  EXPECT_EQ(ParseRequestHead(std::string(8192, 'a'), head, length), HeadStatus::kMalformed) << "too long";
  const std::string padded = "GET / HTTP/1.1\r\nX: " + std::string(8200, 'a') + "\r\n\r\n";
  EXPECT_EQ(ParseRequestHead(padded, head, length), HeadStatus::kMalformed);
  for (const std::string bad : {
           "GET /tarvox.js HTTP/1.0\r\nHost: h\r\n\r\n",
           "GET  /tarvox.js HTTP/1.1\r\nHost: h\r\n\r\n",
           "GET /tarvox.js HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n",
           "GET /tarvox.js HTTP/1.1\r\nHost h\r\n\r\n",
           "GET /tarvox.js HTTP/1.1\r\nHo st: h\r\n\r\n",
           "GET /tarvox.js HTTP/1.1\r\nHost: h\nOrigin: x\r\n\r\n",
           "G\x01T / HTTP/1.1\r\nHost: h\r\n\r\n",
       }) {
    EXPECT_EQ(ParseRequestHead(bad, head, length), HeadStatus::kMalformed) << bad;
  }
  ASSERT_EQ(ParseRequestHead("GET /x HTTP/1.1\r\nHost:  a b \r\n\r\nbody", head, length), HeadStatus::kOk);
  EXPECT_EQ(length, std::string("GET /x HTTP/1.1\r\nHost:  a b \r\n\r\n").size());
  EXPECT_EQ(head.Values("host"), std::vector<std::string>{"a b"});
}

struct OriginCase {
  const char* text;
  const char* normal;  // nullptr: no origin
};

void PrintTo(const OriginCase& origin, std::ostream* out) { *out << '"' << origin.text << '"'; }

class Origin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(Origin, Normalized) {
  const auto normal = NormalizeOrigin(GetParam().text);
  if (GetParam().normal == nullptr) {
    EXPECT_FALSE(normal.has_value()) << *normal;
  } else {
    ASSERT_TRUE(normal.has_value());
    EXPECT_EQ(*normal, GetParam().normal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Origin,
    ::testing::Values(OriginCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                      OriginCase{"HTTP://Pos.Example", "http://pos.example"},
                      OriginCase{"http://pos.example:80", "http://pos.example"},
                      OriginCase{"https://pos.example:443/", "https://pos.example"},
                      OriginCase{"https://pos.example:8443", "https://pos.example:8443"},
                      OriginCase{"http://[::1]:8080", "http://[::1]:8080"}, OriginCase{"null", "null"},
                      OriginCase{"http://pos.example/page.html", nullptr},
                      OriginCase{"http://user@pos.example", nullptr},
                      OriginCase{"ftp://pos.example", nullptr}, OriginCase{"http://", nullptr},
                      OriginCase{"http://pos.example:99999", nullptr},
                      OriginCase{"http://pos.example:8x", nullptr}, OriginCase{"http://pos_example", nullptr},
                      OriginCase{"pos.example", nullptr}),
    [](const ::testing::TestParamInfo<OriginCase>& param_info) {
      return (param_info.param.normal != nullptr ? "Kept" : "Refused") + std::to_string(param_info.index);
    });

TEST(Printable, KeepsALogLineOneLine) {
  EXPECT_EQ(tarvox::host::Printable("a\r\nb\x1b"), "a??b?");
  EXPECT_EQ(tarvox::host::Printable(std::string(300, 'x')).size(), 203u);
}

}  // namespace
}  // namespace tarvox_test

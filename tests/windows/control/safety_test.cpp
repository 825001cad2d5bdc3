// IObjectSafety: the control calls itself safe for scripting and for
// initialising only on a page whose origin is on the install folder's
// allow-list (Tarvox.ini, [AllowedOrigins]), found through its site's
// moniker; on any other page, and without a page, it supports no safe use
// and refuses to be made safe.
#include "control_wine.h"

namespace wine_tests {
namespace {

using Safety = ControlWine;

std::string Safe(const std::string& page) {
  return "page=" + page +
         " script:supported=1,set=ok,enabled=1 init:supported=2,set=ok,enabled=2 off=ok other=0x80004002\n";
}

std::string Refused(const std::string& page) {
  return "page=" + page +
         " script:supported=0,set=refused,enabled=0 init:supported=0,set=refused,enabled=0 off=ok "
         "other=0x80004002\n";
}

TEST_P(Safety, SafeOnlyOnAPageOfAnAllowedOrigin) {
  InstallAndRegister();
  WriteFile(Install("Tarvox.ini"),
            "[AllowedOrigins]\r\nOrigin1=https://pos.example.com\r\nOrigin3=http://127.0.0.1:8080\r\n");
  struct Case {
    std::string page;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"https://pos.example.com/pay/index.html", true},
      {"HTTPS://POS.Example.COM:443/pay?x=1#y", true},  // case and the default port
      {"https://user:secret@pos.example.com/", true},   // user information is no part of the origin
      {"http://127.0.0.1:8080/shop/", true},
      {"https://evil.example.com/", false},
      {"https://pos.example.com.evil.example/", false},
      {"https://pos.example.com@evil.example/", false},  // the host is evil.example
      {"http://pos.example.com/", false},                // another scheme
      {"https://pos.example.com:8443/", false},          // another port
      {"http://127.0.0.1:8081/", false},
      {"http://localhost:8080/", false},     // another name is another origin
      {"file:///C:/pages/pay.html", false},  // "null", not listed
      {"about:blank", false},
      {"-", false},  // no page at all
  };
  std::vector<std::string> args = {"safety"};
  std::string expected;
  for (const Case& c : cases) {
    args.push_back(c.page);
    expected += c.safe ? Safe(c.page) : Refused(c.page);
  }
  const RunResult answers = Container(args);
  EXPECT_EQ(answers.status, 0) << answers.err;
  EXPECT_EQ(answers.out, expected);
}

TEST_P(Safety, WithoutAnAllowListEveryPageIsRefused) {
  InstallAndRegister();
  const RunResult answers = Container({"safety", "https://pos.example.com/", "http://127.0.0.1:8080/"});
  EXPECT_EQ(answers.out, Refused("https://pos.example.com/") + Refused("http://127.0.0.1:8080/"))
      << answers.err;
}

INSTANTIATE_TEST_SUITE_P(Windows, Safety, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

// The sample page served as a POS site on the internet: over HTTPS from a
// public address (the browser is told that the test's HTTPS port is in the
// public address space), reaching tarvox-host on 127.0.0.1 through
// Chromium's Local Network Access check. Without the site's local-network
// permission the page says the browser blocks it; with the permission
// granted (over the DevTools protocol, as the merchant's one click would)
// it gets a control and the terminal's answer. The test takes a picture of
// the page in each state ($TARVOX_SCREENS names a folder to keep them in).
#include <QJsonObject>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "browser_fixture.h"
#include "devtools.h"
#include "road_support.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

constexpr char kSite[] = "pos.example.test";

class PublicPage : public BrowserSystem {
 protected:
  void SetUp() override {
    BrowserSystem::SetUp();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
    // The site's certificate, made for its name.
    const RunResult made = integration::Run(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         std::string("/CN=") + kSite, "-addext", std::string("subjectAltName=DNS:") + kSite, "-keyout",
         dir_.File("site.key"), "-out", dir_.File("site.pem")},
        Env(), logs_);
    ASSERT_EQ(made.status, 0) << made.err;
    site_ = std::make_unique<PageServer>(dir_.File("site.pem"), dir_.File("site.key"));
    ASSERT_GT(site_->port(), 0);
    site_->AddPage("/index.html",
                   testing_support::ReadFile(testing_support::SourceDir() + "/docs/sample/index.html"));
  }
  void TearDown() override {
    BrowserSystem::TearDown();
    site_.reset();
  }

  std::string SiteOrigin() const {
    return std::string("https://") + kSite + ":" + std::to_string(site_->port());
  }
  std::string SampleUrl() const { return SiteOrigin() + "/index.html?port=" + std::to_string(host_port_); }

  // Chromium with the site's name on 127.0.0.1, its HTTPS port counted as
  // public, and DevTools on a port of its own; attached to its page.
  void StartBrowser() {
    const std::string profile = dir_.File("chromium-public");
    std::filesystem::create_directories(profile + "/home");
    std::vector<std::string> argv = HeadlessChromium(profile);
    for (const std::string& flag :
         {std::string("--window-size=1000,860"), std::string("--ignore-certificate-errors"),
          std::string("--host-resolver-rules=MAP ") + kSite + " 127.0.0.1",
          std::string("--proxy-server=http://127.0.0.1:9"), std::string("--proxy-bypass-list=") + kSite,
          "--ip-address-space-overrides=127.0.0.1:" + std::to_string(site_->port()) + "=public",
          std::string("--remote-debugging-port=0")}) {
      argv.push_back(flag);
    }
    argv.push_back("about:blank");
    std::map<std::string, std::string> env = Env();
    env["HOME"] = profile + "/home";
    auto browser = std::make_unique<Process>();
    ASSERT_TRUE(browser->Start(argv, env, logs_, "chromium-public"));
    browsers_.push_back(std::move(browser));
    ASSERT_TRUE(devtools_.Connect(profile, 60s)) << "no DevTools port";
    session_ = devtools_.AttachToPage();
    ASSERT_FALSE(session_.empty());
  }

  // Opens `url` as a new document: through about:blank first, so that the
  // page read afterwards is never the one before (the same address opened
  // again), and its status line is read only once it has left
  // "Connecting...".
  QJsonObject OpenAndSettle(const std::string& url) {
    for (const std::string& address : {std::string("about:blank"), url}) {
      const QJsonObject navigated =
          devtools_.Call("Page.navigate", {{"url", QString::fromStdString(address)}}, session_);
      EXPECT_TRUE(navigated.contains("result"))
          << navigated["error"].toObject()["message"].toString().toStdString();
      EXPECT_TRUE(testing_support::WaitUntil(
          [&] {
            return devtools_.Evaluate(session_, "location.href + ' ' + document.readyState").toString() ==
                   QString::fromStdString(address + " complete");
          },
          20s))
          << address;
    }
    QJsonObject status;
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
          status = devtools_
                       .Evaluate(session_,
                                 "({kind: document.getElementById('status').className, "
                                 "text: document.getElementById('status').textContent, "
                                 "log: document.getElementById('log').textContent})")
                       .toObject();
          return status["kind"].toString().startsWith("status ") &&
                 !status["kind"].toString().contains("pending");
        },
        20s))
        << "the page did not settle";
    return status;
  }
  // Keeps the page's picture as `name`, in the test's folder and in
  // $TARVOX_SCREENS when it is set.
  void Picture(const std::string& name) {
    const std::string file = dir_.File(name);
    ASSERT_TRUE(devtools_.Screenshot(session_, file));
    if (const char* keep = std::getenv("TARVOX_SCREENS"); keep != nullptr && *keep != '\0') {
      std::filesystem::copy_file(file, std::string(keep) + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  std::unique_ptr<PageServer> site_;
  DevTools devtools_;
  std::string session_;
};

TEST_F(PublicPage, BlockedWithoutTheLocalNetworkPermissionAndServedWithIt) {
  const std::string amount = "0000015000";  // the sample page's amount, as the card request frames it
  Process& terminal = StartAgentWithTerminal("timeout 60000\nexpect " +
                                             FrameWithLrcHex("\x02"
                                                             "B0010" +
                                                             amount + "\x03") +
                                             "\nsend 06\nframe \"B0006CARDOK\"\nexpect 06\n");
  ASSERT_GT(StartHost({"--allow-origin", SiteOrigin()}), 0);
  StartBrowser();

  // Without the permission: tarvox.js itself cannot be loaded from
  // 127.0.0.1, and the page tells the merchant what to allow.
  QJsonObject status = OpenAndSettle(SampleUrl());
  EXPECT_EQ(status["kind"].toString(), "status error");
  EXPECT_TRUE(status["text"].toString().contains("allow \"Local network access\" for this site"))
      << status["text"].toString().toStdString();
  EXPECT_TRUE(status["log"].toString().contains("failed (blocked-by-browser)"))
      << status["log"].toString().toStdString();
  // "prompt" where the browser can ask; headless, it cannot, and says
  // "denied".
  const QString state = devtools_
                            .Evaluate(session_,
                                      "navigator.permissions.query({name: 'loopback-network'})"
                                      ".then(p => p.state, e => 'unknown: ' + e.message)")
                            .toString();
  EXPECT_TRUE(state == "prompt" || state == "denied") << state.toStdString();
  // A site that serves its own copy of tarvox.js gets as far as the
  // WebSocket, which is blocked the same way: create() says so.
  RawClient script_client;
  ASSERT_EQ(script_client.Connect("127.0.0.1", host_port_), 0);
  ASSERT_TRUE(script_client.Send("GET /tarvox.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_port_) +
                                 "\r\n\r\n"));
  const std::string response = script_client.Receive(5s);
  const std::size_t body = response.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(devtools_
                .Evaluate(session_, response.substr(body + 4) +
                                        "\n;Tarvox.create({port: " + std::to_string(host_port_) +
                                        ", timeoutMs: 3000}).then(() => 'created', "
                                        "e => e.name + ' ' + e.code)")
                .toString(),
            "TarvoxHostError blocked-by-browser");
  OpenAndSettle(SampleUrl());  // the page as the merchant sees it, without the extra script
  Picture("tarvox-public-page-blocked.png");
  EXPECT_EQ(host_->Stderr().find("page 1"), std::string::npos) << "nothing reached the host";

  // The merchant allows local network access for the site once.
  const QJsonObject granted =
      devtools_.Call("Browser.setPermission", {{"permission", QJsonObject{{"name", "loopback-network"}}},
                                               {"setting", "granted"},
                                               {"origin", QString::fromStdString(SiteOrigin())}});
  ASSERT_TRUE(granted.contains("result")) << granted["error"].toObject()["message"].toString().toStdString();
  status = OpenAndSettle(SampleUrl());
  EXPECT_EQ(status["kind"].toString(), "status ok") << status["text"].toString().toStdString();
  EXPECT_EQ(
      devtools_
          .Evaluate(session_, "navigator.permissions.query({name: 'loopback-network'}).then(p => p.state)")
          .toString(),
      "granted");
  // A card request through the whole road, and its answer on the page.
  devtools_.Evaluate(session_, "document.getElementById('card').click()");
  QString answer;
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] {
        answer = devtools_.Evaluate(session_, "document.getElementById('answer').textContent").toString();
        return answer == "B0006CARDOK";
      },
      30s))
      << answer.toStdString();
  Picture("tarvox-public-page-granted.png");
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
}

}  // namespace
}  // namespace integration

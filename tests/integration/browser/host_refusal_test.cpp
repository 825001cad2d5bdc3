// What the host refuses before anything reaches the agent: a page of an
// origin that is not allowed, a handshake naming another host, a
// connection to another address, and another user's connection. Each test
// ends with an allowed client sending the cancel "F", for which the agent
// sends the terminal EOT: those must be the first bytes after the probe, so
// nothing came before it.
#include <QJsonDocument>
#include <QJsonObject>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "browser_fixture.h"
#include "raw_client.h"
#include "road_support.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class HostRefusals : public BrowserSystem {
 protected:
  // The terminal expects the cancel's EOT as the very next byte.
  Process& StartRoad() {
    Process& terminal = StartAgentWithTerminal("timeout 60000\nexpect 04\n");
    EXPECT_GT(StartHost(), 0);
    return terminal;
  }
  std::string Ours() const { return "127.0.0.1:" + std::to_string(host_port_); }

  // An allowed raw client: handshake, hello, a control, and ReqVan("F").
  void SendCancelThroughAllowedClient() {
    RawClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", host_port_), 0);
    ASSERT_TRUE(client.Send(Handshake(Ours(), Origin())));
    const std::string head = client.Receive(5s, "\r\n\r\n");
    ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    const auto hello = client.ReceiveText(5s);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(*hello)).object()["progId"].toString(),
              "TARVOX.TarvoxCtrl.1");
    ASSERT_TRUE(client.SendText(R"({"id":1,"op":"create"})"));
    const auto created = client.ReceiveText(5s);
    ASSERT_TRUE(created.has_value());
    const int ctrl = QJsonDocument::fromJson(QByteArray::fromStdString(*created)).object()["value"].toInt();
    ASSERT_TRUE(client.SendText(R"({"id":2,"op":"invoke","ctrl":)" + std::to_string(ctrl) +
                                R"(,"dispid":1,"args":["F"]})"));
    std::optional<std::string> result;
    while ((result = client.ReceiveText(10s)) && result->find(R"("id":2)") == std::string::npos) {
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(*result)).object()["value"].toInt(), 1);
  }

  void ExpectTerminalSawOnlyTheCancel(Process& terminal) {
    EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
    EXPECT_EQ(TerminalReceived(terminal.Stdout()).size(), 2u)
        << "the probe, then the cancel: " << terminal.Stdout();
  }
};

TEST_F(HostRefusals, APageOfAnOriginNotOnTheAllowListGetsNoControl) {
  if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
  Process& terminal = StartRoad();
  // The same page server, reached as "localhost": another origin.
  OpenPage("foreign", "localhost");
  const QJsonObject refused = Do("foreign", R"({"op":"create"})", "create");
  EXPECT_EQ(refused["name"].toString(), "TarvoxHostError") << refused["error"].toString().toStdString();
  EXPECT_EQ(refused["code"].toString(), "origin-refused") << refused["error"].toString().toStdString();
  EXPECT_FALSE(refused.contains("ctrl"));
  EXPECT_TRUE(host_->WaitForOutput("Origin " + Origin("localhost") + " is not on the allow-list", 5s))
      << host_->Stderr();
  SendCancelThroughAllowedClient();
  ExpectTerminalSawOnlyTheCancel(terminal);
}

TEST_F(HostRefusals, AHandshakeNamingAnotherHostIsRefused) {
  Process& terminal = StartRoad();
  const std::string port = std::to_string(host_port_);
  for (const std::string& host :
       std::vector<std::string>{"attacker.example:" + port, "127.0.0.1:1", "localhost", "127.0.0.2:" + port,
                                "127.0.0.1:" + port + ".attacker.example"}) {
    RawClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", host_port_), 0);
    ASSERT_TRUE(client.Send(Handshake(host, Origin())));
    const std::string response = client.Receive(5s);
    EXPECT_EQ(response.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << host << ": " << response;
  }
  // The script too is only for this host.
  RawClient script;
  ASSERT_EQ(script.Connect("127.0.0.1", host_port_), 0);
  ASSERT_TRUE(script.Send("GET /tarvox.js HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n\r\n"));
  EXPECT_EQ(script.Receive(5s).rfind("HTTP/1.1 403", 0), 0u);
  // A WebSocket without an Origin, or from another origin.
  for (const std::string& origin : {std::string(), std::string("https://attacker.example")}) {
    RawClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", host_port_), 0);
    ASSERT_TRUE(client.Send(Handshake(Ours(), origin)));
    EXPECT_EQ(client.Receive(5s).rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << origin;
  }
  EXPECT_EQ(host_->Stderr().find("page 1"), std::string::npos) << "no page session began";
  SendCancelThroughAllowedClient();
  ExpectTerminalSawOnlyTheCancel(terminal);
}

TEST_F(HostRefusals, TheHostListensOn127001Only) {
  Process& terminal = StartRoad();
  for (const char* address : {"127.0.0.2", "127.1.2.3", "::1"}) {
    RawClient client;
    EXPECT_EQ(client.Connect(address, host_port_), ECONNREFUSED) << address;
  }
  RawClient script;
  ASSERT_EQ(script.Connect("127.0.0.1", host_port_), 0);
  ASSERT_TRUE(script.Send("GET /tarvox.js HTTP/1.1\r\nHost: " + Ours() + "\r\n\r\n"));
  const std::string response = script.Receive(5s);
  ASSERT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
  EXPECT_NE(response.find("Content-Type: text/javascript"), std::string::npos);
  const std::string body = response.substr(response.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, testing_support::ReadFile(testing_support::SourceDir() + "/control/linux/tarvox.js"));
  SendCancelThroughAllowedClient();
  ExpectTerminalSawOnlyTheCancel(terminal);
}

// Any local user can reach a loopback port; only the merchant's own user
// (the host's) is served.
TEST_F(HostRefusals, AnotherUsersConnectionIsClosedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Process& terminal = StartRoad();
  const std::string request = Handshake(Ours(), Origin());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // nobody
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    RawClient client;
    if (client.Connect("127.0.0.1", host_port_) != 0) ::_exit(11);
    client.Send(request);
    const std::string response = client.Receive(5s);
    ::_exit(response.empty() ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user change, 11: no connection, 12: it was answered";
  EXPECT_TRUE(host_->WaitForOutput("refused a connection of another user", 5s)) << host_->Stderr();
  SendCancelThroughAllowedClient();
  ExpectTerminalSawOnlyTheCancel(terminal);
}

}  // namespace
}  // namespace integration

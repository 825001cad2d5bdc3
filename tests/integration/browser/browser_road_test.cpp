// The whole road in a real browser: a page calls the control through
// tarvox.js, the host frames the request for the real agent, the simulated
// terminal answers, and the answer comes back to the page as OnRecvData.
#include <QJsonObject>
#include <QString>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "browser_fixture.h"
#include "road_support.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class BrowserRoad : public BrowserSystem {
 protected:
  void SetUp() override {
    BrowserSystem::SetUp();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
  }
};

const QString kBlank(225, ' ');

// A loopback TCP socket bound to a port of its own: listening (it takes
// connections into its backlog and never answers) or not (connections to
// the port are refused).
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listening && ::listen(fd_, 16) != 0)) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// create() tells the page why it got no control: nothing on the port, or a
// port that takes the connection and never greets (within timeoutMs, not
// for ever).
TEST_F(BrowserRoad, CreateSaysWhyThereIsNoHost) {
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");
  const LoopbackPort closed(false);
  const LoopbackPort silent(true);
  ASSERT_GT(closed.port(), 0);
  ASSERT_GT(silent.port(), 0);
  const QJsonObject not_running =
      Do("main", R"({"op":"create","options":{"port":)" + std::to_string(closed.port()) + "}}", "create");
  EXPECT_EQ(not_running["name"].toString(), "TarvoxHostError");
  EXPECT_EQ(not_running["code"].toString(), "not-running") << not_running["error"].toString().toStdString();
  const QJsonObject timed_out = Do(
      "main", R"({"op":"create","options":{"timeoutMs":700,"port":)" + std::to_string(silent.port()) + "}}",
      "create");
  EXPECT_EQ(timed_out["name"].toString(), "TarvoxHostError");
  EXPECT_EQ(timed_out["code"].toString(), "timeout") << timed_out["error"].toString().toStdString();
  // The host itself still gives a control.
  EXPECT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));
}

TEST_F(BrowserRoad, CardRequestReachesTheTerminalAndItsAnswerThePage) {
  Process& terminal = StartAgentWithTerminal("timeout 30000\nexpect " +
                                             FrameWithLrcHex("\x02"
                                                             "B0010ABCDEFGHIJ\x03") +
                                             "\nsend 06\nframe \"B0006CARDOKtrailing\"\nexpect 06\n");
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");

  const QJsonObject created = Do("main", R"({"op":"create"})", "create");
  ASSERT_FALSE(created.isEmpty());
  EXPECT_EQ(created["clsid"].toString(), "{7DDE00B2-E254-4316-B4BE-12ACE186AC0C}");
  EXPECT_EQ(created["progId"].toString(), "TARVOX.TarvoxCtrl.1");
  EXPECT_EQ(created["typeLib"].toObject()["name"].toString(), "TARVOXLib");

  const QJsonObject sent = Do("main", R"({"op":"reqvan","ctrl":0,"text":"B0010ABCDEFGHIJ"})", "reqvan");
  EXPECT_EQ(sent["value"].toInt(-99), 1) << sent["error"].toString().toStdString();

  const QJsonObject event = WaitEvent("main", 0);
  EXPECT_EQ(event["text"].toString(), "B0006CARDOK") << "cut after its length";
  EXPECT_EQ(WaitEvent("main", 0, "recvdata")["text"].toString(), "B0006CARDOK");
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(testing_support::ReadFile(Install("CardData.txt")), "B0006CARDOKtrailing");

  // A card answer is not given back.
  EXPECT_EQ(Do("main", R"({"op":"lastdata","ctrl":0})", "lastdata")["value"].toString(), kBlank);
  // Delivered once: the control is suspended until the next request.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(EventCount("main"), 1);
  // Without a display the About box cannot be shown: the call says so.
  EXPECT_EQ(Do("main", R"({"op":"about","ctrl":0})", "about")["value"], QJsonValue(false));
}

TEST_F(BrowserRoad, SignatureAndGeneralRequests) {
  const std::string signature = "\x02G0074SIGNPAD" + std::string(67, ' ') + "\x03";
  Process& terminal = StartAgentWithTerminal("timeout 30000\nexpect " + FrameWithLrcHex(signature) +
                                             "\nsend 06\nframe \"G0004SIGNxx\"\nexpect 06\n" + "expect " +
                                             FrameWithLrcHex("\x02I0003123\x03") +
                                             "\nsend 06\nframe \"I0003ABCxyz\"\nexpect 06\n");
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");
  ASSERT_FALSE(Do("main", R"({"op":"create"})", "create").isEmpty());

  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"G1234SIGNPAD"})", "reqvan")["value"].toInt(-99), 1);
  EXPECT_EQ(WaitEvent("main", 0)["text"].toString(), "G0004SIGN");
  EXPECT_EQ(Do("main", R"({"op":"lastdata","ctrl":0})", "lastdata")["value"].toString(), kBlank);
  EXPECT_EQ(testing_support::ReadFile(Install("SignData.txt")), "G0004SIGNxx");

  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"I123"})", "reqvan")["value"].toInt(-99), 1);
  EXPECT_EQ(WaitEvent("main", 0)["text"].toString(), "I0003ABC");
  EXPECT_EQ(Do("main", R"({"op":"lastdata","ctrl":0})", "lastdata")["value"].toString(), "I0003ABCxyz")
      << "the answer area's whole text";
  EXPECT_EQ(terminal.Wait(10s), 0) << terminal.Stdout() << terminal.Stderr();
}

TEST_F(BrowserRoad, WithTheAgentStoppedReqVanReturnsZero) {
  Process& terminal = StartAgentWithTerminal("timeout 60000\nexpect-silence 60000\n");
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");
  ASSERT_FALSE(Do("main", R"({"op":"create"})", "create").isEmpty());
  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"b0010"})", "reqvan")["value"].toInt(-99), -1);
  ASSERT_TRUE(agent_->Stop().has_value());
  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"B0010ABCDEFGHIJ"})", "reqvan")["value"].toInt(-99),
            0);
  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"x"})", "reqvan")["value"].toInt(-99), -1);
  EXPECT_EQ(TerminalReceived(terminal.Stdout()).size(), 1u)
      << "the probe and nothing else: " << terminal.Stdout();
}

TEST_F(BrowserRoad, LastDataWithoutAnAnswerComesFromTheAnswerFile) {
  // The last answer is given only to a control that asked: this one asks,
  // and the terminal takes the request but never answers it.
  StartAgentWithTerminal("timeout 60000\nexpect " + FrameWithLrcHex("\x02I0001Q\x03") +
                         "\nsend 06\nexpect-silence 60000\n");
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");
  ASSERT_FALSE(Do("main", R"({"op":"create"})", "create").isEmpty());
  ASSERT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"IQ"})", "reqvan")["value"].toInt(-99), 1);

  // No answer file: the no-history answer, Korean text on the page.
  const QString none = Do("main", R"({"op":"lastdata","ctrl":0})", "lastdata")["value"].toString();
  ASSERT_EQ(none.size(), 166 + 6 + 47);
  EXPECT_EQ(none.mid(0, 166), QString(166, ' '));
  EXPECT_EQ(none.mid(166, 6),
            QString::fromUtf8("\xea\xb1\xb0\xeb\x9e\x98\xeb\x82\xb4\xec\x97\xad\xec\x97\x86\xec\x9d\x8c"));
  EXPECT_EQ(none.mid(172), QString(47, ' '));

  // An answer file in CP949: "I0006" and three Hangul syllables.
  testing_support::WriteFile(Install("log/lumo_app.txt"), "I0006\xb0\xa1\xb3\xaa\xb4\xd9");
  EXPECT_EQ(Do("main", R"({"op":"lastdata","ctrl":0})", "lastdata")["value"].toString(),
            QString::fromUtf8("I0006\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4"));
}

// A text longer than any request is -1 at once, on the page: sent, it
// would pass the host's message limit and close the page's connection with
// every control on it.
TEST_F(BrowserRoad, ATextThatCannotFitIsRefusedOnThePageAndTheConnectionStays) {
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");
  ASSERT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));
  ASSERT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));
  // 300 KiB, and 4,000 Hangul syllables (8,000 bytes of CP949).
  for (const std::string& text : {std::string(R"("text":"I0123456789ABCDEF","repeat":19200)"),
                                  std::string("\"text\":\"I\xEA\xB0\x80\",\"repeat\":4000")}) {  // "I가"
    const QJsonObject refused = Do("main", R"({"op":"reqvan","ctrl":0,)" + text + "}", "reqvan");
    EXPECT_EQ(refused["value"].toInt(-99), -1) << text << " " << refused["error"].toString().toStdString();
  }
  // Both controls still work: no agent here, so 0.
  for (const char* ctrl : {"0", "1"}) {
    const QJsonObject sent = Do(
        "main", std::string(R"({"op":"reqvan","ctrl":)") + ctrl + R"(,"text":"B0010ABCDEFGHIJ"})", "reqvan");
    EXPECT_EQ(sent["value"].toInt(-99), 0) << ctrl << " " << sent["error"].toString().toStdString();
  }
}

// Two pages, each with its own connection, b with two controls. a asks:
// only a's control gets the answer, once; b's controls, which asked
// nothing, get no event and no last answer.
TEST_F(BrowserRoad, OnlyTheControlThatAskedGetsTheAnswer) {
  StartAgentWithTerminal("timeout 30000\nexpect " + FrameWithLrcHex("\x02I0004PING\x03") +
                         "\nsend 06\nframe \"I0004PONG\"\nexpect 06\n");
  ASSERT_GT(StartHost(), 0);
  OpenPage("a");
  OpenPage("b");
  for (const char* page : {"a", "b", "b"}) {
    const QJsonObject created = Do(page, R"({"op":"create"})", "create");
    ASSERT_TRUE(created.contains("ctrl")) << page << ": " << created["error"].toString().toStdString();
  }

  EXPECT_EQ(Do("a", R"({"op":"reqvan","ctrl":0,"text":"IPING"})", "reqvan")["value"].toInt(-99), 1);
  EXPECT_EQ(WaitEvent("a", 0)["text"].toString(), "I0004PONG");
  // b's controls keep polling the same areas for several periods.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(EventCount("a"), 1);
  EXPECT_EQ(EventCount("b"), 0);
  for (const int ctrl : {0, 1}) {
    const QString last =
        Do("b", QString(R"({"op":"lastdata","ctrl":%1})").arg(ctrl).toStdString(), "lastdata")["value"]
            .toString();
    EXPECT_EQ(last.mid(166, 6),
              QString::fromUtf8("\xea\xb1\xb0\xeb\x9e\x98\xeb\x82\xb4\xec\x97\xad\xec\x97\x86\xec\x9d\x8c"))
        << "b's control " << ctrl << " gets the no-history answer";
  }
  EXPECT_EQ(Do("a", R"({"op":"lastdata","ctrl":0})", "lastdata")["value"].toString().left(9), "I0004PONG");
}

// close() destroys a control's window; a page's events then go through its
// newest control that is still open.
TEST_F(BrowserRoad, AfterTheNewestControlClosesEventsGoThroughTheOneBefore) {
  StartAgentWithTerminal("timeout 30000\nexpect " + FrameWithLrcHex("\x02I0001Q\x03") +
                         "\nsend 06\nframe \"I0001A\"\nexpect 06\n");
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");
  ASSERT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));
  ASSERT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));
  ASSERT_FALSE(Do("main", R"({"op":"close","ctrl":1})", "close").isEmpty());
  const QJsonObject closed = Do("main", R"({"op":"reqvan","ctrl":1,"text":"IQ"})", "reqvan");
  EXPECT_TRUE(closed.contains("error")) << "a closed control takes no calls";
  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"IQ"})", "reqvan")["value"].toInt(-99), 1);
  EXPECT_EQ(WaitEvent("main", 0)["text"].toString(), "I0001A");
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(EventCount("main"), 1);
}

// Two controls on one page: the older asks, then the newer. Each answer
// reaches the control that asked, once (never the newest control twice and
// the asker not at all), and the other's last answer is the no-history one.
TEST_F(BrowserRoad, TwoControlsOnAPageEachGetsOnlyItsOwnAnswer) {
  StartAgentWithTerminal("timeout 30000\nexpect " + FrameWithLrcHex("\x02I0003OLD\x03") +
                         "\nsend 06\nframe \"I0004OLD!\"\nexpect 06\nexpect " +
                         FrameWithLrcHex("\x02I0003NEW\x03") + "\nsend 06\nframe \"I0004NEW!\"\nexpect 06\n");
  ASSERT_GT(StartHost(), 0);
  OpenPage("main");
  ASSERT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));
  ASSERT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));
  const QString no_history =
      QString::fromUtf8("\xea\xb1\xb0\xeb\x9e\x98\xeb\x82\xb4\xec\x97\xad\xec\x97\x86\xec\x9d\x8c");

  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":0,"text":"IOLD"})", "reqvan")["value"].toInt(-99), 1);
  EXPECT_EQ(WaitEvent("main", 0)["text"].toString(), "I0004OLD!");
  std::this_thread::sleep_for(1000ms);  // the other control polls for some periods
  EXPECT_EQ(EventCount("main"), 1) << "one event, on the control that asked";
  EXPECT_EQ(Do("main", R"({"op":"lastdata","ctrl":1})", "lastdata")["value"].toString().mid(166, 6),
            no_history);

  EXPECT_EQ(Do("main", R"({"op":"reqvan","ctrl":1,"text":"INEW"})", "reqvan")["value"].toInt(-99), 1);
  EXPECT_EQ(WaitEvent("main", 1)["text"].toString(), "I0004NEW!");
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(EventCount("main"), 2);
  // The older control's request is no longer the last one.
  EXPECT_EQ(Do("main", R"({"op":"lastdata","ctrl":0})", "lastdata")["value"].toString().mid(166, 6),
            no_history);
  EXPECT_EQ(Do("main", R"({"op":"lastdata","ctrl":1})", "lastdata")["value"].toString().left(9), "I0004NEW!");
}

}  // namespace
}  // namespace integration

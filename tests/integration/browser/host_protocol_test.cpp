// The host's protocol with a raw WebSocket client and a stand-in for the
// agent's window: the hello, the errors, the message box a control shows,
// and a page's controls ending with its connection.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

#include "browser_fixture.h"
#include "fake_agent.h"
#include "platform/shared_area.h"
#include "raw_client.h"
#include "rurivo/shared.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

QJsonObject Json(const std::optional<std::string>& text) {
  return text ? QJsonDocument::fromJson(QByteArray::fromStdString(*text)).object() : QJsonObject{};
}

class HostProtocol : public BrowserSystem {
 protected:
  void Connect(RawClient& client) {
    ASSERT_EQ(client.Connect("127.0.0.1", host_port_), 0);
    ASSERT_TRUE(client.Send(Handshake("localhost:" + std::to_string(host_port_), Origin())));
    ASSERT_EQ(client.Receive(5s, "\r\n\r\n").rfind("HTTP/1.1 101", 0), 0u);
    const QJsonObject hello = Json(client.ReceiveText(5s));
    ASSERT_EQ(hello["type"].toString(), "hello");
  }
  // The next message that is no event or box notice.
  QJsonObject Reply(RawClient& client) {
    for (;;) {
      const QJsonObject message = Json(client.ReceiveText(10s));
      if (message.isEmpty() || message["type"] == "result" || message["type"] == "error") return message;
    }
  }
};

TEST_F(HostProtocol, RequestsThatAreNoneAreAnsweredWithErrors) {
  ASSERT_GT(StartHost(), 0);
  RawClient client;
  Connect(client);
  ASSERT_TRUE(client.SendText("not json"));
  QJsonObject reply = Reply(client);
  EXPECT_EQ(reply["type"].toString(), "error");
  EXPECT_TRUE(reply["id"].isNull());
  ASSERT_TRUE(client.SendText(R"({"id":5,"op":"invoke","ctrl":9,"dispid":1,"args":["F"]})"));
  reply = Reply(client);
  EXPECT_EQ(reply["type"].toString(), "error");
  EXPECT_EQ(reply["id"].toInt(), 5);
  // Negative ids are ids too: the page's own numbering decides.
  for (const char* bad : {R"({"id":-3,"op":"explode"})", R"({"id":-1,"op":"invoke","ctrl":9,"dispid":1})"}) {
    ASSERT_TRUE(client.SendText(bad));
    reply = Reply(client);
    EXPECT_EQ(reply["type"].toString(), "error") << bad;
    EXPECT_FALSE(reply["id"].isNull()) << bad;
    EXPECT_LT(reply["id"].toInteger(0), 0) << bad;
  }
  ASSERT_TRUE(client.SendText(R"({"id":6,"op":"create"})"));
  reply = Reply(client);
  ASSERT_EQ(reply["type"].toString(), "result");
  const int ctrl = reply["value"].toInt();
  for (const std::string& bad :
       {std::string(R"("dispid":7)"), std::string(R"("dispid":1,"args":[1])"),
        std::string(R"("dispid":1,"args":["a","b"])"), std::string(R"("dispid":2,"args":["x"])")}) {
    ASSERT_TRUE(client.SendText(R"({"id":7,"op":"invoke","ctrl":)" + std::to_string(ctrl) + "," + bad + "}"));
    reply = Reply(client);
    EXPECT_EQ(reply["type"].toString(), "error") << bad;
  }
  // Without the agent: 0, and -1 for no command letter.
  ASSERT_TRUE(client.SendText(R"({"id":8,"op":"invoke","ctrl":)" + std::to_string(ctrl) +
                              R"(,"dispid":1,"args":["B0010ABCDEFGHIJ"]})"));
  EXPECT_EQ(Reply(client)["value"].toInt(-99), 0);
  ASSERT_TRUE(client.SendText(R"({"id":9,"op":"destroy","ctrl":)" + std::to_string(ctrl) + "}"));
  EXPECT_EQ(Reply(client)["type"].toString(), "result");
  ASSERT_TRUE(client.SendText(R"({"id":10,"op":"destroy","ctrl":)" + std::to_string(ctrl) + "}"));
  EXPECT_EQ(Reply(client)["type"].toString(), "error") << "destroyed already";
}

// The agent's window and its answer area, but no flag area: each tick
// fails on it. The page hears of it, and standard error has it once.
TEST_F(HostProtocol, AFlagAreaThatCannotBeOpenedIsShownOnce) {
  testing_support::ScopedEnv ns("RURIVO_D1_NAMESPACE", ns_.c_str());
  platform::SharedArea answer;
  ASSERT_EQ(answer.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), platform::AreaStatus::kOk);
  testing_support::FakeAgent agent(runtime_);
  ASSERT_GT(StartHost(), 0);
  RawClient client;
  Connect(client);
  ASSERT_TRUE(client.SendText(R"({"id":1,"op":"create"})"));
  QJsonObject box;
  for (int i = 0; i < 10 && box.isEmpty(); ++i) {
    const QJsonObject message = Json(client.ReceiveText(5s));
    if (message["type"] == "messagebox") box = message;
  }
  EXPECT_EQ(box["text"].toString(), "hFileMapInt Open Failure");
  // Some more ticks, each looking for the agent's window and failing on the
  // area again.
  const int seen = agent.connections();
  EXPECT_TRUE(testing_support::WaitUntil([&] { return agent.connections() >= seen + 5; }, 10s));
  const std::string err = host_->Stderr();
  std::size_t shown = 0;
  for (std::size_t at = err.find("hFileMapInt Open Failure"); at != std::string::npos;
       at = err.find("hFileMapInt Open Failure", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 1u) << err;
}

// A page's controls end with its connection: their ticks stop looking for
// the agent's window.
TEST_F(HostProtocol, ClosingTheConnectionDestroysItsControls) {
  testing_support::FakeAgent agent(runtime_);
  ASSERT_GT(StartHost(), 0);
  {
    RawClient client;
    Connect(client);
    for (int id = 1; id <= 3; ++id) {
      ASSERT_TRUE(client.SendText(R"({"id":)" + std::to_string(id) + R"(,"op":"create"})"));
      ASSERT_EQ(Reply(client)["type"].toString(), "result");
    }
    EXPECT_TRUE(testing_support::WaitUntil([&] { return agent.connections() > 6; }, 10s))
        << "three controls look for the window at every tick";
  }
  std::this_thread::sleep_for(500ms);  // the host notices the close
  const int after_close = agent.connections();
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(agent.connections(), after_close) << "no control polls any more";
}

// --register and --unregister on the registry file, with their exit
// statuses.
TEST_F(HostProtocol, RegistrationWritesAndRemovesTheRecords) {
  const std::string program = Program("control/linux/tarvox-host");
  RunResult registered = integration::Run({program, "--register"}, Env(), logs_);
  ASSERT_EQ(registered.status, 0) << registered.err;
  std::string text = testing_support::ReadFile(registry_);
  EXPECT_NE(
      text.find("[HKEY_CLASSES_ROOT\\CLSID\\{7DDE00B2-E254-4316-B4BE-12ACE186AC0C}\\InprocServer32]\n@=" +
                program + "\nThreadingModel=Apartment\n"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find("[HKEY_CLASSES_ROOT\\TARVOX.TarvoxCtrl.1\\CLSID]\n@={7DDE00B2-E254-4316-B4BE-12ACE186AC0C}"),
      std::string::npos);
  EXPECT_NE(text.find("HomeDir=" + install_), std::string::npos) << "the agent's key stays";

  RunResult unregistered = integration::Run({program, "--unregister"}, Env(), logs_);
  ASSERT_EQ(unregistered.status, 0) << unregistered.err;
  text = testing_support::ReadFile(registry_);
  EXPECT_EQ(text.find("TARVOX.TarvoxCtrl.1"), std::string::npos);
  EXPECT_EQ(text.find("{7DDE00B2"), std::string::npos);
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}]\n"
                      "409=Controls that are safely scriptable"),
            std::string::npos)
      << "the categories stay";

  // A registry file that cannot be written: the type library's step fails.
  std::map<std::string, std::string> env = Env();
  env["RURIVO_D1_REGISTRY"] = dir_.File("missing-folder/registry.ini");
  const RunResult refused = integration::Run({program, "--register"}, env, logs_);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("0x80040200 (SELFREG_E_TYPELIB)"), std::string::npos) << refused.err;
  EXPECT_EQ(integration::Run({program, "--register", "--unregister"}, Env(), logs_).status, 1);
}

}  // namespace
}  // namespace integration

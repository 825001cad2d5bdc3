// tarvox-host's command line and the protocol's messages.
#include "linux/host_options.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

#include "linux/protocol.h"

namespace tarvox_test {
namespace {

using tarvox::host::HostOptions;
namespace protocol = tarvox::host::protocol;

TEST(HostOptions, Defaults) {
  HostOptions options;
  std::string error;
  ASSERT_TRUE(tarvox::host::ParseOptions({}, options, error));
  EXPECT_EQ(options.action, HostOptions::Action::kServe);
  EXPECT_EQ(options.port, 27949);
  EXPECT_FALSE(options.trace);
  EXPECT_TRUE(options.allow_origins.empty());
}

TEST(HostOptions, Given) {
  HostOptions options;
  std::string error;
  ASSERT_TRUE(tarvox::host::ParseOptions(
      {"--port", "0", "--allow-origin", "http://a:1", "--allow-origin", "https://b", "--trace"}, options,
      error));
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.allow_origins, (std::vector<std::string>{"http://a:1", "https://b"}));
  EXPECT_TRUE(options.trace);
  HostOptions reg;
  ASSERT_TRUE(tarvox::host::ParseOptions({"--register"}, reg, error));
  EXPECT_EQ(reg.action, HostOptions::Action::kRegister);
  HostOptions unreg;
  ASSERT_TRUE(tarvox::host::ParseOptions({"--unregister"}, unreg, error));
  EXPECT_EQ(unreg.action, HostOptions::Action::kUnregister);
}

TEST(HostOptions, Refused) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--port"},
                                             {"--port", "65536"},
                                             {"--port", "-1"},
                                             {"--port", "12x"},
                                             {"--port", ""},
                                             {"--allow-origin"},
                                             {"--register", "--unregister"},
                                             {"--frobnicate"}}) {
    HostOptions options;
    std::string error;
    EXPECT_FALSE(tarvox::host::ParseOptions(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

QJsonObject Parsed(const QString& message) { return QJsonDocument::fromJson(message.toUtf8()).object(); }

TEST(Protocol, HelloCarriesTheIdentity) {
  const QJsonObject hello = Parsed(protocol::Hello());
  EXPECT_EQ(hello["type"].toString(), "hello");
  EXPECT_EQ(hello["protocol"].toInt(), 1);
  EXPECT_EQ(hello["clsid"].toString(), "{7DDE00B2-E254-4316-B4BE-12ACE186AC0C}");
  EXPECT_EQ(hello["progId"].toString(), "TARVOX.TarvoxCtrl.1");
  EXPECT_EQ(hello["typeLib"]["name"].toString(), "TARVOXLib");
  EXPECT_EQ(hello["typeLib"]["id"].toString(), "{BB4BDEC6-95BA-4F46-9763-17BF57BC1BD1}");
  EXPECT_EQ(hello["typeLib"]["version"].toString(), "1.0");
  EXPECT_EQ(hello["dispatch"]["members"]["ReqVan"].toInt(), 1);
  EXPECT_EQ(hello["dispatch"]["members"]["ReqLastData"].toInt(), 2);
  EXPECT_EQ(hello["dispatch"]["members"]["AboutBox"].toInt(), -552);
  EXPECT_EQ(hello["events"]["members"]["OnRecvData"].toInt(), 1);
  EXPECT_EQ(hello["dispatch"]["iid"].toString(), "{8D1193BE-5C11-401A-9D27-DE150F620FCB}");
  EXPECT_EQ(hello["events"]["iid"].toString(), "{93C75824-51B6-4042-9A89-CBB761D7C87D}");
}

TEST(Protocol, Requests) {
  protocol::Request request;
  QString error;
  ASSERT_TRUE(protocol::ParseRequest(R"({"id":7,"op":"create"})", request, error));
  EXPECT_EQ(request.id, 7);
  EXPECT_EQ(request.op, protocol::Request::Op::kCreate);
  ASSERT_TRUE(protocol::ParseRequest(R"({"id":8,"op":"invoke","ctrl":2,"dispid":-552})", request, error));
  EXPECT_EQ(request.op, protocol::Request::Op::kInvoke);
  EXPECT_EQ(request.ctrl, 2);
  EXPECT_EQ(request.dispid, -552);
  EXPECT_TRUE(request.args.isEmpty());
  ASSERT_TRUE(
      protocol::ParseRequest(R"({"id":9,"op":"invoke","ctrl":2,"dispid":1,"args":["F"]})", request, error));
  EXPECT_EQ(request.args.at(0).toString(), "F");
  ASSERT_TRUE(protocol::ParseRequest(R"({"id":10,"op":"destroy","ctrl":2})", request, error));
  EXPECT_EQ(request.op, protocol::Request::Op::kDestroy);

  for (const char* bad :
       {"[]", "nonsense", R"({"op":"create"})", R"({"id":"1","op":"create"})", R"({"id":1.5,"op":"create"})",
        R"({"id":1,"op":"explode"})", R"({"id":1,"op":"invoke"})", R"({"id":1,"op":"invoke","ctrl":1})",
        R"({"id":1,"op":"invoke","ctrl":1,"dispid":1,"args":3})", R"({"id":1e300,"op":"create"})",
        R"({"id":1,"op":"destroy"})"}) {
    EXPECT_FALSE(protocol::ParseRequest(bad, request, error)) << bad;
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_FALSE(protocol::ParseRequest(R"({"id":4,"op":"explode"})", request, error));
  EXPECT_EQ(request.id, 4) << "the error can name the request";
  EXPECT_TRUE(request.has_id);
  EXPECT_FALSE(protocol::ParseRequest(R"({"id":-4,"op":"explode"})", request, error));
  EXPECT_EQ(request.id, -4) << "a negative id names the request too";
  EXPECT_TRUE(request.has_id);
  EXPECT_FALSE(protocol::ParseRequest("nonsense", request, error));
  EXPECT_FALSE(request.has_id);
}

TEST(Protocol, MessagesToThePage) {
  const QJsonObject result = Parsed(protocol::Result(3, 1));
  EXPECT_EQ(result["type"].toString(), "result");
  EXPECT_EQ(result["id"].toInt(), 3);
  EXPECT_EQ(result["value"].toInt(), 1);
  const QJsonObject error = Parsed(protocol::Error(std::nullopt, "bad"));
  EXPECT_TRUE(error["id"].isNull());
  for (const std::int64_t id : {std::int64_t{-1}, std::int64_t{-7}, std::int64_t{0}, std::int64_t{12}}) {
    EXPECT_EQ(Parsed(protocol::Error(id, "bad"))["id"].toInteger(99), id) << "the error echoes " << id;
  }
  const QJsonObject event = Parsed(protocol::RecvDataEvent(2, "I0003ABC\x1c"));
  EXPECT_EQ(event["type"].toString(), "event");
  EXPECT_EQ(event["ctrl"].toInt(), 2);
  EXPECT_EQ(event["dispid"].toInt(), 1);
  EXPECT_EQ(event["name"].toString(), "OnRecvData");
  EXPECT_EQ(event["args"].toArray().at(0).toString(), QString("I0003ABC\x1c"));
}

TEST(Protocol, TextsAreCp949InsideAndUtf8Outside) {
  // Two Hangul syllables, U+B8E8 U+BAA8: "\xb7\xe7\xb8\xf0" in CP949.
  const QString page = QString::fromUtf8("A\xeb\xa3\xa8\xeb\xaa\xa8");
  EXPECT_EQ(protocol::ToCp949(page), "A\xb7\xe7\xb8\xf0");
  EXPECT_EQ(protocol::FromCp949("A\xb7\xe7\xb8\xf0"), page);
  EXPECT_EQ(protocol::ToCp949(QString::fromUtf8("\xf0\x9f\x98\x80")).find('?'), 0u)
      << "no CP949 for an emoji";
  EXPECT_EQ(protocol::FromCp949("\xff"), QString(QChar(0xFFFD)));
}

}  // namespace
}  // namespace tarvox_test

// The host's bounds with raw clients: a page that never reads its replies,
// a burst of handshakes beyond the page limit, a dual-stack client, and
// frames that break the protocol.
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "browser_fixture.h"
#include "raw_client.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class HostBounds : public BrowserSystem {
 protected:
  // Connects from `address` and takes the 101 and the hello.
  void Connect(RawClient& client, const std::string& address = "127.0.0.1") {
    ASSERT_EQ(client.Connect(address, host_port_), 0);
    ASSERT_TRUE(client.Send(Handshake("127.0.0.1:" + std::to_string(host_port_), Origin())));
    ASSERT_EQ(client.Receive(5s, "\r\n\r\n").rfind("HTTP/1.1 101", 0), 0u) << host_->Stderr();
    const std::optional<std::string> hello = client.ReceiveText(5s);
    ASSERT_TRUE(hello.has_value());
    ASSERT_NE(hello->find(R"("type":"hello")"), std::string::npos) << *hello;
  }
  // The status code of the next close frame, skipping what comes before it;
  // -1 when the connection ends without one.
  static int CloseCode(RawClient& client) {
    for (;;) {
      const std::optional<RawClient::Frame> frame = client.ReceiveFrame(10s);
      if (!frame) return -1;
      if (frame->opcode == 8) {
        if (frame->payload.size() < 2) return 1005;
        return (static_cast<unsigned char>(frame->payload[0]) << 8) |
               static_cast<unsigned char>(frame->payload[1]);
      }
    }
  }
};

// A page that sends and never reads would have the host keep every reply:
// past 1 MiB unread it is closed with 1008, and the log says so once.
TEST_F(HostBounds, APageThatLeavesItsRepliesUnreadIsClosed) {
  ASSERT_GT(StartHost(), 0);
  RawClient client;
  Connect(client);
  ASSERT_TRUE(client.SendText(R"({"id":1,"op":"create"})"));
  // Each ReqLastData is answered with 225 characters; 40,000 of them are
  // far more than the kernel's buffers and the limit together hold.
  std::string burst;
  for (int id = 2; id < 40000; ++id) {
    burst.clear();
    burst = R"({"id":)" + std::to_string(id) + R"(,"op":"invoke","ctrl":1,"dispid":2})";
    ASSERT_TRUE(client.SendText(burst)) << "the host stopped reading at request " << id;
  }
  const std::string closed = "left more than 1048576 bytes of replies unread; closed (1008)";
  ASSERT_TRUE(host_->WaitForOutput(closed, 30s)) << host_->Stderr();
  // Its replies, then the close frame behind them.
  EXPECT_EQ(CloseCode(client), 1008);
  EXPECT_EQ(testing_support::Occurrences(host_->Stderr(), closed), 1u) << "logged once";
  // The host goes on serving other pages.
  RawClient other;
  Connect(other);
}

// Handshakes in progress count among the 64 pages: of a burst of 150 that
// all arrive before any becomes a page, 64 are let in.
TEST_F(HostBounds, HandshakesInProgressCountAmongThePages) {
  ASSERT_GT(StartHost(), 0);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 150; ++i) {
    clients.push_back(std::make_unique<RawClient>());
    ASSERT_EQ(clients.back()->Connect("127.0.0.1", host_port_), 0);
  }
  for (auto& client : clients) {
    ASSERT_TRUE(client->Send(Handshake("127.0.0.1:" + std::to_string(host_port_), Origin())));
  }
  int upgraded = 0;
  int refused = 0;
  for (auto& client : clients) {
    const std::string head = client->Receive(10s, "\r\n\r\n");
    if (head.rfind("HTTP/1.1 101", 0) == 0) ++upgraded;
    if (head.rfind("HTTP/1.1 503", 0) == 0) ++refused;
  }
  EXPECT_EQ(upgraded, 64);
  EXPECT_EQ(refused, 150 - 64);
}

// An IPv6 socket of this user connected to ::ffff:127.0.0.1 reaches the
// IPv4 listener and is served like any of the user's programs.
TEST_F(HostBounds, ADualStackClientOfThisUserIsServed) {
  ASSERT_GT(StartHost(), 0);
  RawClient client;
  Connect(client, "::ffff:127.0.0.1");
  ASSERT_TRUE(client.SendText(R"({"id":1,"op":"create"})"));
  const std::optional<std::string> reply = client.ReceiveText(5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find(R"("type":"result")"), std::string::npos) << *reply;
}

// A client's frame must be masked: one that is not closes the connection
// with 1002 (protocol error), and the request in it is not carried out.
TEST_F(HostBounds, AnUnmaskedClientFrameClosesWith1002) {
  ASSERT_GT(StartHost(), 0);
  RawClient client;
  Connect(client);
  ASSERT_TRUE(client.SendText(R"({"id":1,"op":"create"})", /*masked=*/false));
  std::optional<RawClient::Frame> frame = client.ReceiveFrame(5s);
  ASSERT_TRUE(frame.has_value()) << "neither a reply nor a close";
  EXPECT_EQ(frame->opcode, 8) << frame->payload;
  ASSERT_GE(frame->payload.size(), 2u);
  EXPECT_EQ(
      (static_cast<unsigned char>(frame->payload[0]) << 8) | static_cast<unsigned char>(frame->payload[1]),
      1002);
}

// The handshake's own fields: the version this host speaks, and one key of
// 16 bytes.
TEST_F(HostBounds, AHandshakeOfAnotherVersionOrWithoutAProperKeyIsRefused) {
  ASSERT_GT(StartHost(), 0);
  const std::string good = Handshake("127.0.0.1:" + std::to_string(host_port_), Origin());
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string head = good;
    head.replace(head.find(from), from.size(), to);
    return head;
  };
  const struct {
    const char* name;
    std::string head;
    const char* status;
  } cases[] = {
      {"version 8", with("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"), "HTTP/1.1 426"},
      {"no version", with("Sec-WebSocket-Version: 13\r\n", ""), "HTTP/1.1 426"},
      {"no key", with("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", ""), "HTTP/1.1 400"},
      {"a short key", with("dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ="), "HTTP/1.1 400"},
      {"two keys",
       with("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"),
       "HTTP/1.1 400"},
      // RFC 6455's own example: its accept value is known.
      {"the proper one", good, "HTTP/1.1 101"},
  };
  for (const auto& c : cases) {
    RawClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", host_port_), 0);
    ASSERT_TRUE(client.Send(c.head));
    const std::string answer = client.Receive(5s, "\r\n\r\n");
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.name << ": " << answer;
    if (std::string(c.status) == "HTTP/1.1 101") {
      EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos)
          << answer;
    }
  }
}

}  // namespace
}  // namespace integration

// A plain TCP client of the host for what no browser sends: handshakes with
// a chosen Host header, connections to other addresses, another user's
// connection, and a minimal WebSocket exchange (masked text frames).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace integration {

class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Connects to `address` (IPv4 or IPv6 text) and `port`; the errno of the
  // failure otherwise (ECONNREFUSED when nobody listens there).
  int Connect(const std::string& address, int port);
  bool Send(const std::string& bytes);
  // What arrives until the peer closes, `limit` passes, or `until` is seen
  // (what follows `until` is kept for the next receive).
  std::string Receive(std::chrono::milliseconds limit, const std::string& until = "");
  // One WebSocket text message, as a client sends it (masked), or with
  // `masked` false as no client may.
  bool SendText(const std::string& text, bool masked = true);
  // The next WebSocket text message's payload, if one comes in time.
  std::optional<std::string> ReceiveText(std::chrono::milliseconds limit);
  struct Frame {
    int opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
    std::string payload;
  };
  // The next WebSocket frame of any kind, if one comes in time.
  std::optional<Frame> ReceiveFrame(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string pending_;
};

// The head of a WebSocket handshake for `path` (/tarvox unless named).
std::string Handshake(const std::string& host, const std::string& origin,
                      const std::string& path = "/tarvox");

}  // namespace integration

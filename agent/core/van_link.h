// The agent's one connection to the VAN server as the relay uses it: the
// relay says what to do next (connect, send, receive, close) and is told how
// it went. The transport carries the actions out over TCP and TLS, and every
// wait of the dialogue is there; the relay's tests carry them out over a
// script.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace varnik {

// Every send and receive goes through a buffer of this size.
inline constexpr int kNetBufferBytes = 2048;
using NetBuffer = std::array<std::uint8_t, kNetBufferBytes>;

enum class VanLinkKind {
  kPlain,  // TCP, the modes "N" and "E"
  kTls,    // TLS with the agent's certificate, the server verified
};

// One step of the relay. The memory it names belongs to the relay and stays
// valid until its outcome is fed back.
struct VanAction {
  enum class Kind {
    kConnect,         // close whatever is open, then connect `link` to `address` (dotted IPv4) and `port`
    kSend,            // send `bytes` (1 to 2,048) whole
    kReceiveExactly,  // exactly `length` bytes into `into` within `seconds` in all, plain connection
    kReceiveSome,     // one read of up to `into.size()` bytes into `into`
    kClose,           // close the connection, if one is open
    kDone,            // the operation is over with `result`: nothing to carry out
  };

  static VanAction Connect(VanLinkKind kind_of_link, const char* to_address, std::int32_t to_port) {
    VanAction a{Kind::kConnect};
    a.link = kind_of_link;
    a.address = to_address;
    a.port = to_port;
    return a;
  }
  static VanAction Send(std::span<const std::uint8_t> what) {
    VanAction a{Kind::kSend};
    a.bytes = what;
    return a;
  }
  static VanAction ReceiveExactly(std::span<std::uint8_t> destination, int count, int within_seconds) {
    VanAction a{Kind::kReceiveExactly};
    a.into = destination;
    a.length = count;
    a.seconds = within_seconds;
    return a;
  }
  static VanAction ReceiveSome(std::span<std::uint8_t> destination) {
    VanAction a{Kind::kReceiveSome};
    a.into = destination;
    return a;
  }
  static VanAction Close() { return VanAction{Kind::kClose}; }
  static VanAction Done(std::int16_t outcome) {
    VanAction a{Kind::kDone};
    a.result = outcome;
    return a;
  }

  Kind kind = Kind::kDone;
  VanLinkKind link = VanLinkKind::kPlain;
  const char* address = nullptr;
  std::int32_t port = 0;
  std::span<const std::uint8_t> bytes{};
  std::span<std::uint8_t> into{};
  int length = 0;
  int seconds = 0;
  std::int16_t result = 0;
};

// How an action went.
struct VanOutcome {
  // kConnect: 0 when up, negative when not. kSend: the count sent, or -1.
  // kReceiveExactly: the count; 0 on time-out (or when the agent is to end);
  // -1 when the peer closed; -2 on error. kReceiveSome: the count, or -1.
  // kClose: 0.
  std::int16_t result = 0;
};

class IVanLink {
 public:
  virtual ~IVanLink() = default;
  // Carries out one action that is not kDone, waiting as long as it takes
  // within the action's limit.
  virtual VanOutcome Perform(const VanAction& action) = 0;
};

}  // namespace varnik

// A slow or stuck VAN server holds the agent's main thread no longer than
// the limit of the exchange it is in: a greeting or a reply that comes a
// byte at a time ends at the exchange's limit, not at a limit per byte; a
// connect that nobody answers ends at the connect's limit; and a request to
// end the agent cuts every VAN wait short, leaving the request for the main
// loop.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net_support.h"

namespace {

using net_support::B;
using net_support::Bytes;
using net_support::FullListener;
using net_support::PendingTermination;
using net_support::RelayRig;
using net_support::SilentListener;
using net_support::Vansim;
using Clock = std::chrono::steady_clock;

long long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Limits of one second for every exchange, a greeting included.
constexpr varnik::VanTimeouts kOneSecond{1000, 1000, 1000};
constexpr int kGreetingSeconds = 1;
// A wait cut short, or ended at a one-second limit, is over well within
// this; a limit per byte would take several seconds.
constexpr long long kWellWithinMs = 2500;

// ---- Greetings that come a byte at a time ----------------------------------

struct SlowGreetingCase {
  const char* name;
  std::uint8_t mode;
  std::string steps;  // the server's side
  int result;         // of OpenVanSession
  std::string to_terminal;
};

class SlowGreeting : public ::testing::TestWithParam<SlowGreetingCase> {};

TEST_P(SlowGreeting, EndsAtTheGreetingsLimit) {
  const SlowGreetingCase& c = GetParam();
  Vansim server(c.steps);
  RelayRig rig(kOneSecond, kGreetingSeconds);
  const auto start = Clock::now();
  EXPECT_EQ(rig.OpenTo(c.mode, server), c.result);
  EXPECT_LT(ElapsedMs(start), kWellWithinMs);
  EXPECT_EQ(rig.TakeWritten(), B(c.to_terminal));
  if (c.result < 0) {
    EXPECT_FALSE(rig.transport.IsOpen());
  } else {
    rig.relay.CloseVanConnection();
    EXPECT_EQ(server.Wait(), 0) << server.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Greetings, SlowGreeting,
    ::testing::Values(
        // 17 bytes 250 ms apart: each byte within a second of the last, the
        // whole greeting after four.
        SlowGreetingCase{"ModeEPastTheLimit", 'E', "accept E; drip 250 \"1\" \"KKKKKKKKKKKKKKKK\"", -1, ""},
        SlowGreetingCase{"ModeNPastTheLimit", 'N', "accept N; drip 400 \"HELLO\"", -1, ""},
        // The one TLS record of the greeting, 100 ms a byte on the wire.
        SlowGreetingCase{"ModeSPastTheLimit", 'S', "accept TLS; drip 100 \"G\" \"0123456789ABCDEF\"", -1, ""},
        // Slow, but whole within the limit: taken.
        SlowGreetingCase{"ModeEWithinTheLimit", 'E',
                         "accept E; drip 20 \"1\" \"KKKKKKKKKKKKKKKK\"; expect-close", 1, "1"},
        SlowGreetingCase{"ModeSWithinTheLimit", 'S',
                         "accept TLS; drip 5 \"G\" \"0123456789ABCDEF\"; expect-close", 1, "G"}),
    [](const ::testing::TestParamInfo<SlowGreetingCase>& param) { return std::string(param.param.name); });

// A TLS reply whose record comes a byte at a time is one read: it ends at
// the read's limit.
TEST(SlowReply, TlsRecordDrippedPastTheLimitIsAFailedRead) {
  Vansim server("accept TLS; drip 100 \"a reply of some length\"");
  RelayRig rig(kOneSecond, kGreetingSeconds);
  ASSERT_EQ(rig.transport.Connect(varnik::VanLinkKind::kTls, "127.0.0.1", server.port()), 0);
  varnik::NetBuffer data{};
  const auto start = Clock::now();
  EXPECT_EQ(rig.transport.ReceiveData(data), -1);
  EXPECT_LT(ElapsedMs(start), kWellWithinMs);
}

TEST(SlowReply, RecvTimedLimitHoldsForTheWholeRead) {
  Vansim server("accept N; drip 300 \"abcdefgh\"");
  RelayRig rig(kOneSecond, kGreetingSeconds);
  ASSERT_EQ(rig.transport.Connect(varnik::VanLinkKind::kPlain, "127.0.0.1", server.port()), 0);
  varnik::NetBuffer data{};
  const auto start = Clock::now();
  EXPECT_EQ(rig.transport.RecvTimed(rig.transport.plain_socket(), data, 8, 1), 0);
  EXPECT_LT(ElapsedMs(start), kWellWithinMs);
}

// ---- A connect that nobody answers -----------------------------------------

class UnansweredConnect : public ::testing::TestWithParam<varnik::VanLinkKind> {};

TEST_P(UnansweredConnect, EndsAtTheConnectLimit) {
  FullListener full;
  RelayRig rig(varnik::VanTimeouts{1000, 1000, 500}, kGreetingSeconds);
  const auto start = Clock::now();
  EXPECT_EQ(rig.transport.Connect(GetParam(), "127.0.0.1", full.port()), -1);
  EXPECT_LT(ElapsedMs(start), kWellWithinMs);
  EXPECT_FALSE(rig.transport.IsOpen());
  EXPECT_FALSE(rig.transport.HoldsTls());
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnansweredConnect,
                         ::testing::Values(varnik::VanLinkKind::kPlain, varnik::VanLinkKind::kTls),
                         [](const ::testing::TestParamInfo<varnik::VanLinkKind>& param) {
                           return std::string(param.param == varnik::VanLinkKind::kPlain ? "Plain" : "Tls");
                         });

TEST(ConnectLimit, IsTenSeconds) {
  EXPECT_EQ(varnik::kVanConnectMs, 10000);
  EXPECT_EQ(varnik::VanTimeouts{}.connect_ms, varnik::kVanConnectMs);
}

// ---- A request to end the agent --------------------------------------------

// Every limit ten seconds: a wait that is not cut short fails the test by
// its length.
constexpr varnik::VanTimeouts kTenSeconds{10000, 10000, 10000};

// What waits: `prepare` makes the connection (before the request to end),
// `wait` is the call that waits and gives its result.
struct EndingCase {
  const char* name;
  std::string server;  // vansim's steps; empty for none
  std::function<void(RelayRig&, const Vansim*)> prepare;
  std::function<int(RelayRig&, const Vansim*)> wait;
  int result;
  int delay_ms;  // when the request comes, from the start of the wait
};

// Sends SIGTERM to the test's thread after `delay_ms`, from a thread of
// its own (the signal is blocked in the test's thread by then).
class LateTermination {
 public:
  explicit LateTermination(int delay_ms) {
    if (delay_ms <= 0) return;
    const pthread_t target = ::pthread_self();
    thread_ = std::thread([target, delay_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      // Blocked there and read, as the main loop reads it: no thread is
      // killed by it.
      ::pthread_kill(target, SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    });
  }
  ~LateTermination() {
    if (thread_.joinable()) thread_.join();
  }
  LateTermination(const LateTermination&) = delete;
  LateTermination& operator=(const LateTermination&) = delete;

 private:
  std::thread thread_;
};

class EndingRequest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingRequest, CutsTheWaitShortAndStaysForTheMainLoop) {
  const EndingCase& c = GetParam();
  std::unique_ptr<Vansim> server;
  if (!c.server.empty()) server = std::make_unique<Vansim>(c.server);
  RelayRig rig(kTenSeconds, 10);
  c.prepare(rig, server.get());
  int result = 0;
  long long took = 0;
  bool pending = false;
  {
    PendingTermination ending(c.delay_ms == 0);
    LateTermination late(c.delay_ms);
    const auto start = Clock::now();
    result = c.wait(rig, server.get());
    took = ElapsedMs(start);
    if (c.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pending = ending.StillPending();
  }
  EXPECT_EQ(result, c.result);
  EXPECT_LT(took, 3000);
  if (c.delay_ms > 0) {
    EXPECT_GE(took, c.delay_ms - 50);
  }
  EXPECT_TRUE(pending) << "the request to end was taken";
}

void Nothing(RelayRig&, const Vansim*) {}
void PlainTo(RelayRig& rig, const Vansim* server) {
  ASSERT_EQ(rig.transport.Connect(varnik::VanLinkKind::kPlain, "127.0.0.1", server->port()), 0);
}
void TlsTo(RelayRig& rig, const Vansim* server) {
  ASSERT_EQ(rig.transport.Connect(varnik::VanLinkKind::kTls, "127.0.0.1", server->port()), 0);
}
int ReceiveData(RelayRig& rig, const Vansim*) {
  varnik::NetBuffer data{};
  return rig.transport.ReceiveData(data);
}

// The listeners of the rows that need one live as long as the test process.
int SilentPort() {
  static SilentListener listener;
  return listener.port();
}
int FullPort() {
  static FullListener full;
  return full.port();
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EndingRequest,
    ::testing::Values(
        EndingCase{"PlainRead", "accept N; stall 15", PlainTo, ReceiveData, -1, 300},
        EndingCase{"TlsRead", "accept TLS; stall 15", TlsTo, ReceiveData, -1, 300},
        EndingCase{"Greeting", "accept E; stall 15", Nothing,
                   [](RelayRig& rig, const Vansim* server) { return int{rig.OpenTo('E', *server)}; }, -1,
                   300},
        EndingCase{"TlsGreeting", "accept TLS; stall 15", Nothing,
                   [](RelayRig& rig, const Vansim* server) { return int{rig.OpenTo('S', *server)}; }, -1,
                   300},
        EndingCase{"RecvTimed", "accept N; send \"ab\"; stall 15", PlainTo,
                   [](RelayRig& rig, const Vansim*) {
                     varnik::NetBuffer data{};
                     return int{rig.transport.RecvTimed(rig.transport.plain_socket(), data, 5, 10)};
                   },
                   0, 300},
        EndingCase{"TlsHandshake", "", Nothing,
                   [](RelayRig& rig, const Vansim*) {
                     return int{rig.transport.Connect(varnik::VanLinkKind::kTls, "127.0.0.1", SilentPort())};
                   },
                   -1, 300},
        EndingCase{"Connect", "", Nothing,
                   [](RelayRig& rig, const Vansim*) {
                     return int{rig.transport.Connect(varnik::VanLinkKind::kPlain, "127.0.0.1", FullPort())};
                   },
                   -1, 300},
        // Asked before the exchange began: no connection is made at all.
        EndingCase{"BeforeTheConnect", "", Nothing,
                   [](RelayRig& rig, const Vansim*) {
                     SilentListener listener;
                     const int r =
                         rig.transport.Connect(varnik::VanLinkKind::kPlain, "127.0.0.1", listener.port());
                     return listener.Connected(100) ? 100 : r;
                   },
                   -1, 0}),
    [](const ::testing::TestParamInfo<EndingCase>& param) { return std::string(param.param.name); });

}  // namespace

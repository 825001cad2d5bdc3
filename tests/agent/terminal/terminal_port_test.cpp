/*
 * Runs the port against a real pseudo-terminal, with the test acting as the terminal on the master
 * side. Open starts a watch thread when its last argument is 1; that thread moves incoming bytes
 * into m_QueueRead and posts notifications, which the tests drain. Since it works in parallel, the
 * tests poll with a time limit before they check. While a probe runs, the thread judges the
 * incoming bytes itself instead of announcing them. A fake device at the end covers a watch that
 * cannot be set up.
 */
#include "terminal/terminal_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "rurivo/shared.h"
#include "term_peer.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::RecordingNotifier;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The agent's port on the slave of a pseudo-terminal, named COM3 through the
// registry file's port map, with the test playing the terminal on the master.
class TerminalPortTest : public ::testing::Test {
 protected:
  // The line comes first because the registry file needs the path of its slave. The notify target
  // is set before a test calls Open, since the watch thread may post as soon as it runs.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(line_.Create(&error)) << error;
    testing_support::WriteFile(dir_.File("registry.ini"),
                               "[SerialPorts]\r\nCOM3=" + line_.slave_path() + "\r\n");
    port_.SetNotifyTarget(&posted_);
  }

  // Waits until the queue holds `count` bytes.
  bool WaitForQueued(int count, std::chrono::milliseconds limit = 3s) {
    // Returns as soon as at least `count` bytes are queued, or false once the limit has passed.
    // Bytes beyond `count` do not make it fail.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (port_.m_QueueRead.Count() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  template <typename Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 3s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Takes all posted messages and returns how many there were. Each must carry the port number
  // given as third argument to Open, here 3.
  int DrainNotifications() {
    int n = 0;
    platform::WindowMessage m;
    while (posted_.Take(m)) {
      EXPECT_EQ(m.message, rurivo::kWmTerminalData);
      EXPECT_EQ(m.wparam, 3u);
      EXPECT_EQ(m.lparam, 0);
      ++n;
    }
    return n;
  }

  Bytes TakeQueued() {
    Bytes out;
    std::uint8_t b = 0;
    while (port_.m_QueueRead.Get(b) == 1) out.push_back(b);
    return out;
  }

  // The order of these members matters. registry_ needs dir_, and port_ refers to notifier_ and
  // posted_. Being last, port_ is destroyed first, while everything it uses still exists.
  TempDir dir_;
  ScopedEnv registry_{"RURIVO_D1_REGISTRY", dir_.File("registry.ini").c_str()};
  termsim::PtyPair line_;
  RecordingNotifier notifier_;
  platform::PostedMessageQueue posted_;
  varnik::CTerminalPort port_{platform::CreateSerialDevice(), notifier_};
};

TEST_F(TerminalPortTest, EveryByteValuePassesUnchangedBothWays) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  Bytes all;
  // Two rounds and the 8 extra bytes make 520 bytes, with 0xFF followed directly by 0x00 once.
  for (int round = 0; round < 2; ++round) {
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  }
  // NUL, XON, XOFF, CR and LF are where a cooked line would interfere.
  for (std::uint8_t v : {0x00, 0x11, 0x13, 0x0D, 0x0A, 0x11, 0x13, 0x00}) all.push_back(v);

  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_EQ(port_.Write(all.data(), static_cast<int>(all.size())), static_cast<int>(all.size()));
  Bytes received;
  ASSERT_TRUE(terminal.ReadExactly(all.size(), received, 3000));
  EXPECT_EQ(received, all);

  ASSERT_TRUE(terminal.Send(all));
  ASSERT_TRUE(WaitForQueued(static_cast<int>(all.size())));
  EXPECT_EQ(TakeQueued(), all);
  EXPECT_GE(DrainNotifications(), 1);
}

TEST_F(TerminalPortTest, OneNotificationPerBurstNotPerByte) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_TRUE(terminal.Send(Bytes(2000, 'x')));
  ASSERT_TRUE(WaitForQueued(2000));
  // Gives late notifications time to arrive, so that the upper bound is tested against the full
  // number.
  std::this_thread::sleep_for(50ms);
  const int notifications = DrainNotifications();
  EXPECT_GE(notifications, 1);
  EXPECT_LE(notifications, 20) << "the watch thread must not notify per byte";
}

// The device is held exclusively, even within one process. The failed Open must leave the second
// port closed and without a thread, and the same object can then open the device once it is free.
TEST_F(TerminalPortTest, SecondOpenOfAHeldDeviceFails) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  varnik::CTerminalPort other(platform::CreateSerialDevice(), notifier_);
  EXPECT_EQ(other.Open("COM3", 115200, 3, 1), 0);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_FALSE(other.IsWatched());
  port_.Close();
  EXPECT_EQ(other.Open("COM3", 115200, 3, 0), 1) << "the device is free again after Close";
}

TEST_F(TerminalPortTest, OpenFailsForAMissingDeviceOrSpeed) {
  EXPECT_EQ(port_.Open("COM9", 115200, 9, 1), 0);  // /dev/ttyS8: not on a test machine
  // This device exists, so only the unsupported speed can make the call fail.
  EXPECT_EQ(port_.Open("COM3", 12345, 3, 1), 0);
  EXPECT_FALSE(port_.IsOpen());
}

// The thread is blocked waiting for input that does not come, so Close has to wake it. The limit
// of 500 ms shows that it does not sit out a long timeout.
TEST_F(TerminalPortTest, CloseWakesAWaitingWatchThreadPromptly) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  ASSERT_TRUE(port_.IsWatched());
  std::this_thread::sleep_for(20ms);  // let the thread reach its wait
  const auto start = std::chrono::steady_clock::now();
  port_.Close();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(port_.IsWatched());
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_LT(took, 500ms);
  EXPECT_EQ(port_.m_QueueRead.Count(), 0) << "nothing was read";
}

// The thread notices the hang-up and ends by itself, after which the port counts as closed and
// Write reports 0 bytes. Close is then called on a port whose thread is already over.
TEST_F(TerminalPortTest, FarEndClosingEndsTheThreadAndWritesFail) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  line_.CloseMaster();  // the cable is pulled
  ASSERT_TRUE(WaitUntil([&] { return !port_.IsWatched(); })) << "the watch thread kept running";
  EXPECT_FALSE(port_.IsOpen());
  const std::uint8_t probe[] = {'*', '*', '*'};
  EXPECT_EQ(port_.Write(probe, 3), 0);
  EXPECT_EQ(DrainNotifications(), 0);
  port_.Close();  // still safe
}

// Without the thread nothing fills m_QueueRead. The bytes stay on the device until ReadAvailable
// fetches them directly or Purge discards them.
TEST_F(TerminalPortTest, StartFlagOtherThanOneStartsNoThread) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 0), 1);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_FALSE(port_.IsWatched());
  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_TRUE(terminal.Send(Bytes{'a', 'b'}));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(port_.m_QueueRead.Count(), 0);
  std::uint8_t buffer[16];
  EXPECT_EQ(port_.ReadAvailable(buffer, 16), 2) << "the bytes wait on the device";
  ASSERT_TRUE(terminal.Send(Bytes{'c'}));
  std::this_thread::sleep_for(20ms);
  port_.Purge();
  EXPECT_EQ(port_.ReadAvailable(buffer, 16), 0) << "Purge drops what was waiting";
  port_.Close();
  EXPECT_FALSE(port_.IsOpen());
}

TEST_F(TerminalPortTest, FullQueueDropsTheWholeReadWithAMessage) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  // 8,191 bytes are all the queue can hold, so even a single further byte finds no room.
  Bytes held(8191, 0x11);
  ASSERT_TRUE(port_.m_QueueRead.PutAll(held.data(), 8191));
  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_TRUE(terminal.Send(Bytes{0x22}));
  // The message comes from the watch thread, and waiting for it proves that the read has been
  // handled before the count is checked.
  ASSERT_TRUE(notifier_.WaitForCount(1, 3s));
  EXPECT_EQ(notifier_.boxes()[0].text, "m_QueueRead FULL!");
  EXPECT_EQ(port_.m_QueueRead.Count(), 8191);
  // Reading goes on: once there is room, the next read is queued.
  port_.m_QueueRead.Clear();
  ASSERT_TRUE(terminal.Send(Bytes{0x33}));
  ASSERT_TRUE(WaitForQueued(1));
  EXPECT_EQ(TakeQueued(), Bytes{0x33});
}

// An answer to the probe, the state it must lead to, and the bytes that remain for the normal
// reader.
struct ProbeCase {
  const char* name;
  Bytes answer;
  int state;
  Bytes left_in_queue;
};

// The base fixture takes no parameter, so the parameter interface is added here.
class ProbeAnswerTest : public TerminalPortTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeAnswerTest, WatchThreadJudgesTheAnswerWithoutNotifying) {
  const ProbeCase& c = GetParam();
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  // Set by hand before the terminal sends, so that the thread takes the next bytes as the answer
  // to a probe.
  port_.m_ProbeState.store(varnik::kProbeRunning);
  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_TRUE(terminal.Send(c.answer));
  ASSERT_TRUE(WaitUntil([&] { return port_.m_ProbeState.load() != varnik::kProbeRunning; }));
  EXPECT_EQ(port_.m_ProbeState.load(), c.state);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(DrainNotifications(), 0);
  EXPECT_EQ(TakeQueued(), c.left_in_queue);
}

// The first byte decides: 0x40 means answered, anything else here returns the probe to idle, even
// with 0x40 in second place. In AtAndMore the first four bytes are used up with the answer and
// "23" goes on to the queue. A rejected answer leaves nothing behind.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeAnswerTest,
    ::testing::Values(ProbeCase{"AtAlone", {0x40}, varnik::kProbeAnswered, {}},
                      ProbeCase{"AtAndMore", {0x40, 'O', 'K', '1', '2', '3'}, varnik::kProbeAnswered, {'2', '3'}},
                      ProbeCase{"AtSecond", {'X', 0x40}, varnik::kProbeIdle, {}},
                      ProbeCase{"Nul", {0x00}, varnik::kProbeIdle, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A device whose watch cannot be set up, to show the thread's message.
class NoWatchDevice final : public platform::ISerialDevice {
 public:
  // Opening succeeds, so the port gets as far as starting its thread, where BeginWatch then fails.
  bool Open(std::string_view, std::uint32_t) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int Write(const std::uint8_t*, int count) override { return count; }
  int ReadAvailable(std::uint8_t*, int) override { return 0; }
  void Purge() override {}
  bool BeginWatch() override { return false; }
  platform::SerialWait WaitForInput() override { return platform::SerialWait::kCancelled; }
  void CancelWait() override {}
  void EndWatch() override {}
  int last_error() const override { return 24; }

 private:
  bool open_ = false;
};

// Open still returns 1, because the failure occurs in the thread and is reported from there. The
// test therefore waits for the message, and Close must cope with a watch that never began.
TEST(TerminalPortWatch, FailedWatchSetUpIsReportedWithThePortName) {
  RecordingNotifier notifier;
  varnik::CTerminalPort port(std::make_unique<NoWatchDevice>(), notifier);
  ASSERT_EQ(port.Open("COM3", 115200, 3, 1), 1);
  ASSERT_TRUE(notifier.WaitForCount(1, 3s));
  EXPECT_EQ(notifier.boxes()[0].text, "Error while creating ThreadWatchComm, COM3");
  EXPECT_EQ(notifier.boxes()[0].caption, "Varnik");
  port.Close();
  EXPECT_FALSE(port.IsWatched());
}

}  // namespace

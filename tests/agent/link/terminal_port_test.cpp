#include "link/terminal_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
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
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(line_.Create(&error)) << error;
    testing_support::WriteFile(dir_.File("registry.ini"),
                               "[SerialPorts]\r\nCOM3=" + line_.slave_path() + "\r\n");
    port_.SetNotifyTarget(&posted_);
  }

  // Waits until the queue holds `count` bytes.
  bool WaitForQueued(int count, std::chrono::milliseconds limit = 3s) {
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
  // The notice is posted just after the bytes are queued.
  int notifications = 0;
  EXPECT_TRUE(WaitUntil([&] {
    notifications += DrainNotifications();
    return notifications >= 1;
  }));
}

TEST_F(TerminalPortTest, OneNotificationPerBurstNotPerByte) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_TRUE(terminal.Send(Bytes(2000, 'x')));
  ASSERT_TRUE(WaitForQueued(2000));
  // A thread notifying per byte has posted all but the last by now.
  int notifications = 0;
  EXPECT_TRUE(WaitUntil([&] {
    notifications += DrainNotifications();
    return notifications >= 1;
  }));
  EXPECT_LE(notifications, 20) << "the watch thread must not notify per byte";
}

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
  EXPECT_EQ(port_.Open("COM3", 12345, 3, 1), 0);
  EXPECT_FALSE(port_.IsOpen());
}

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

TEST_F(TerminalPortTest, FarEndClosingEndsTheThreadAndWritesFail) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  line_.CloseMaster();  // the cable is pulled
  ASSERT_TRUE(WaitUntil([&] { return !port_.IsWatched(); })) << "the watch thread kept running";
  EXPECT_FALSE(port_.IsOpen());
  const std::uint8_t probe[] = {'*', '*', '*'};
  EXPECT_EQ(port_.Write(probe, 3), 0);
  // The view hears of it once, with the opening the notice is about.
  platform::WindowMessage lost;
  ASSERT_TRUE(posted_.Take(lost));
  EXPECT_EQ(lost.message, varnik::kWmLineLost);
  EXPECT_EQ(lost.wparam, 3u);
  EXPECT_EQ(lost.lparam, static_cast<std::int64_t>(port_.opening()));
  EXPECT_EQ(DrainNotifications(), 0);
  port_.Close();  // still safe
}

TEST_F(TerminalPortTest, StartFlagOtherThanOneStartsNoThread) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 0), 1);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_FALSE(port_.IsWatched());
  termsim::TermPeer terminal(line_.master(), nullptr);
  // Bytes through the pseudo-terminal, not yet read by anybody.
  const auto waiting = [&] {
    int n = 0;
    return ::ioctl(line_.slave(), FIONREAD, &n) == 0 ? n : -1;
  };
  ASSERT_TRUE(terminal.Send(Bytes{'a', 'b'}));
  EXPECT_TRUE(WaitUntil([&] { return waiting() == 2; })) << "nobody may take them";
  EXPECT_EQ(port_.m_QueueRead.Count(), 0);
  std::uint8_t buffer[16];
  EXPECT_EQ(port_.ReadAvailable(buffer, 16), 2) << "the bytes wait on the device";
  ASSERT_TRUE(terminal.Send(Bytes{'c'}));
  ASSERT_TRUE(WaitUntil([&] { return waiting() == 1; }));
  port_.Purge();
  EXPECT_EQ(port_.ReadAvailable(buffer, 16), 0) << "Purge drops what was waiting";
  port_.Close();
  EXPECT_FALSE(port_.IsOpen());
}

TEST_F(TerminalPortTest, FullQueueDropsTheWholeReadWithAMessage) {
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  Bytes held(8191, 0x11);
  ASSERT_TRUE(port_.m_QueueRead.PutAll(held.data(), 8191));
  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_TRUE(terminal.Send(Bytes{0x22}));
  ASSERT_TRUE(notifier_.WaitForCount(1, 3s));
  EXPECT_EQ(notifier_.boxes()[0].text, "m_QueueRead FULL!");
  EXPECT_EQ(port_.m_QueueRead.Count(), 8191);
  // Reading goes on: once there is room, the next read is queued.
  port_.m_QueueRead.Clear();
  ASSERT_TRUE(terminal.Send(Bytes{0x33}));
  ASSERT_TRUE(WaitForQueued(1));
  EXPECT_EQ(TakeQueued(), Bytes{0x33});
}

struct ProbeCase {
  const char* name;
  Bytes answer;
  int state;
  Bytes left_in_queue;
};

class ProbeAnswerTest : public TerminalPortTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeAnswerTest, WatchThreadJudgesTheAnswerWithoutNotifying) {
  const ProbeCase& c = GetParam();
  ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1);
  port_.m_ProbeState.store(varnik::kProbeRunning);
  termsim::TermPeer terminal(line_.master(), nullptr);
  ASSERT_TRUE(terminal.Send(c.answer));
  ASSERT_TRUE(WaitUntil([&] { return port_.m_ProbeState.load() != varnik::kProbeRunning; }));
  EXPECT_EQ(port_.m_ProbeState.load(), c.state);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(DrainNotifications(), 0);
  EXPECT_EQ(TakeQueued(), c.left_in_queue);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeAnswerTest,
    ::testing::Values(ProbeCase{"AtAlone", {0x40}, varnik::kProbeAnswered, {}},
                      ProbeCase{
                          "AtAndMore", {0x40, 'O', 'K', '1', '2', '3'}, varnik::kProbeAnswered, {'2', '3'}},
                      ProbeCase{"AtSecond", {'X', 0x40}, varnik::kProbeIdle, {}},
                      ProbeCase{"Nul", {0x00}, varnik::kProbeIdle, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A device whose watch cannot be set up, to show the thread's message.
class NoWatchDevice final : public platform::ISerialDevice {
 public:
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

TEST_F(TerminalPortTest, OpenGivesTheLineTheTerminalsSettings) {
  // The line starts as the kernel makes it (cooked, 38400), so only the
  // port's own Open can leave it as checked below.
  termios before{};
  ASSERT_EQ(::tcgetattr(line_.slave(), &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "the pseudo-terminal came ready-made raw";

  struct Flag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bits;
    bool set;
  };
  const Flag flags[] = {
      {"CLOCAL", &termios::c_cflag, CLOCAL, true},    {"CREAD", &termios::c_cflag, CREAD, true},
      {"PARENB", &termios::c_cflag, PARENB, false},   {"CSTOPB", &termios::c_cflag, CSTOPB, false},
      {"CRTSCTS", &termios::c_cflag, CRTSCTS, false}, {"IXON", &termios::c_iflag, IXON, false},
      {"IXOFF", &termios::c_iflag, IXOFF, false},     {"IXANY", &termios::c_iflag, IXANY, false},
      {"ICRNL", &termios::c_iflag, ICRNL, false},     {"INLCR", &termios::c_iflag, INLCR, false},
      {"IGNCR", &termios::c_iflag, IGNCR, false},     {"ISTRIP", &termios::c_iflag, ISTRIP, false},
      {"IGNBRK", &termios::c_iflag, IGNBRK, false},   {"BRKINT", &termios::c_iflag, BRKINT, false},
      {"PARMRK", &termios::c_iflag, PARMRK, false},   {"INPCK", &termios::c_iflag, INPCK, false},
      {"OPOST", &termios::c_oflag, OPOST, false},     {"ICANON", &termios::c_lflag, ICANON, false},
      {"ECHO", &termios::c_lflag, ECHO, false},       {"ECHONL", &termios::c_lflag, ECHONL, false},
      {"ISIG", &termios::c_lflag, ISIG, false},       {"IEXTEN", &termios::c_lflag, IEXTEN, false},
  };
  struct Speed {
    std::uint32_t baud;
    speed_t code;
  };
  // 115200 is the terminal's; the others show the speed is the one asked for.
  for (const Speed speed : {Speed{9600, B9600}, Speed{57600, B57600}, Speed{115200, B115200}}) {
    SCOPED_TRACE(speed.baud);
    ASSERT_EQ(port_.Open("COM3", speed.baud, 3, 1), 1);
    termios line{};
    ASSERT_EQ(::tcgetattr(line_.slave(), &line), 0);
    EXPECT_EQ(::cfgetispeed(&line), speed.code);
    EXPECT_EQ(::cfgetospeed(&line), speed.code);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    for (const Flag& flag : flags) {
      EXPECT_EQ((line.*flag.field & flag.bits) != 0, flag.set) << flag.name;
    }
    EXPECT_EQ(line.c_cc[VMIN], 0) << "a read returns at once";
    EXPECT_EQ(line.c_cc[VTIME], 0);
    port_.Close();
  }
}

// The port's Close wakes the watch thread while that thread may be ending on
// its own (here it often has not reached its wait yet). The wake-up must go to
// the device's own descriptor only, never to one another thread has just
// opened with a number that was freed in between. A reuse that lands is rare;
// under ThreadSanitizer an unordered close and write of the wake-up are
// reported every time.
TEST_F(TerminalPortTest, WakingAnEndingWatchThreadWritesToNoOtherDescriptor) {
  constexpr int kRounds = 3000;
  std::atomic<bool> stop{false};
  std::atomic<int> stray{0};
  std::atomic<int> squatted{0};
  // Holds each new eventfd a moment, then looks for a count it never wrote.
  std::thread squatter([&] {
    while (!stop.load()) {
      const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (fd < 0) continue;
      ++squatted;
      std::this_thread::yield();
      std::uint64_t count = 0;
      if (::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) ++stray;
      ::close(fd);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(port_.Open("COM3", 115200, 3, 1), 1) << round;
    port_.Close();
    ASSERT_FALSE(port_.IsWatched()) << round;
  }
  stop.store(true);
  squatter.join();
  EXPECT_GT(squatted.load(), 0);
  EXPECT_EQ(stray.load(), 0);
}

const char* NameOf(platform::SerialWait woke) {
  switch (woke) {
    case platform::SerialWait::kInput: return "input";
    case platform::SerialWait::kCancelled: return "cancelled";
    case platform::SerialWait::kDeviceGone: return "device gone";
  }
  return "?";
}

// The device's watch side on its own, as the port's thread drives it.
class SerialWatchTest : public TerminalPortTest {
 protected:
  // One WaitForInput on another thread; every case's wait ends by itself, so
  // one still waiting after a generous limit is a failure (and is then
  // cancelled, so the test goes on).
  platform::SerialWait WaitOnAThread() {
    auto woke = std::async(std::launch::async, [this] { return device_->WaitForInput(); });
    if (woke.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the wait did not end";
      device_->CancelWait();
    }
    return woke.get();
  }

  std::unique_ptr<platform::ISerialDevice> device_ = platform::CreateSerialDevice();
};

TEST_F(SerialWatchTest, ACancelReachesTheWatchItIsMeantFor) {
  enum class Step { kBeginWatch, kEndWatch, kCancel, kReopen, kTerminalSends };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // then one WaitForInput
    platform::SerialWait woke;
  };
  using S = Step;
  const Case cases[] = {
      {"cancel_before_the_watch_begins", {S::kCancel, S::kBeginWatch}, platform::SerialWait::kCancelled},
      {"cancel_during_the_watch", {S::kBeginWatch, S::kCancel}, platform::SerialWait::kCancelled},
      {"input_during_the_watch", {S::kBeginWatch, S::kTerminalSends}, platform::SerialWait::kInput},
      // A cancel after a watch has ended (the port closing after the line was
      // lost) belongs to that opening, not to the next.
      {"cancel_after_the_watch_then_reopen",
       {S::kBeginWatch, S::kEndWatch, S::kCancel, S::kReopen, S::kBeginWatch, S::kTerminalSends},
       platform::SerialWait::kInput},
      {"cancel_between_reopen_and_watch",
       {S::kBeginWatch, S::kEndWatch, S::kReopen, S::kCancel, S::kBeginWatch},
       platform::SerialWait::kCancelled},
  };
  termsim::TermPeer terminal(line_.master(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(device_->Open("COM3", 115200)) << device_->last_error();
    for (const Step step : c.steps) {
      switch (step) {
        case S::kBeginWatch: ASSERT_TRUE(device_->BeginWatch()) << device_->last_error(); break;
        case S::kEndWatch: device_->EndWatch(); break;
        case S::kCancel: device_->CancelWait(); break;
        case S::kReopen:
          device_->Close();
          ASSERT_TRUE(device_->Open("COM3", 115200)) << device_->last_error();
          break;
        case S::kTerminalSends: ASSERT_TRUE(terminal.Send(Bytes{'x'})); break;
      }
    }
    EXPECT_STREQ(NameOf(WaitOnAThread()), NameOf(c.woke));
    device_->EndWatch();
    device_->Close();
  }
}

}  // namespace

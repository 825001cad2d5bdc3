// Message boxes of the desktop agent: shown on the main thread; a box that
// another thread asks for waits there and its caller goes on at once.
#include "shell/main_thread_notifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/terminal_port.h"
#include "platform/serial_device.h"
#include "pty_pair.h"
#include "test_support.h"
#include "ui_expected_texts.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// The desktop's boxes: each is recorded with the thread that showed it; a
// box may be held open until the test lets it close.
class Boxes final : public platform::INotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override {
    std::unique_lock<std::mutex> lock(lock_);
    shown_.push_back({std::string(text), std::string(caption), std::this_thread::get_id()});
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
  }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = hold;
    changed_.notify_all();
  }
  struct Shown {
    std::string text;
    std::string caption;
    std::thread::id thread;
  };
  std::vector<Shown> shown() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool hold_ = false;
  std::vector<Shown> shown_;
};

class RecordingLog final : public varnik::ILogWriter {
 public:
  int WriteLog(std::string_view text) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines.emplace_back(text);
    return 1;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines;
};

// Runs `call` on another thread; true when it came back within the limit.
// When it did not, `rescue` runs (it must let the call finish: the thread
// is waited for all the same), so that the test fails instead of hanging.
template <typename Call, typename Rescue>
bool ReturnsOnAnotherThread(Call call, std::chrono::milliseconds limit, Rescue rescue) {
  auto done = std::async(std::launch::async, call);
  const bool returned = done.wait_for(limit) == std::future_status::ready;
  if (!returned) rescue();
  return returned;
}

template <typename Call>
bool ReturnsOnAnotherThread(Call call) {
  return ReturnsOnAnotherThread(call, 10s, [] {});
}

TEST(MainThreadNotifier, OnTheMainThreadTheBoxIsShownAtOnce) {
  Boxes boxes;
  varnik::MainThreadNotifier notifier(boxes);
  notifier.ShowMessage(ui_expected::kAlreadyRunning, "Varnik");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, ui_expected::kAlreadyRunning);
  EXPECT_EQ(boxes.shown()[0].caption, "Varnik");
  EXPECT_EQ(boxes.shown()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(notifier.pending(), 0u);
}

TEST(MainThreadNotifier, AnotherThreadsBoxWaitsForTheMainThreadAndItsCallerGoesOn) {
  Boxes boxes;
  boxes.Hold(true);  // a box, once shown, would stay up
  varnik::MainThreadNotifier notifier(boxes);
  RecordingLog log;
  notifier.SetLog(&log);
  ASSERT_TRUE(ReturnsOnAnotherThread([&] { notifier.ShowMessage("m_QueueRead FULL!", "Varnik"); }, 10s,
                                     [&] { boxes.Hold(false); }))
      << "the caller waited for a box";
  EXPECT_TRUE(boxes.shown().empty()) << "no box on the calling thread";
  EXPECT_EQ(notifier.pending(), 1u);
  // The text is on record at once.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"m_QueueRead FULL!"});
  boxes.Hold(false);
  notifier.ShowPending();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "m_QueueRead FULL!");
  EXPECT_EQ(boxes.shown()[0].caption, "Varnik");
  EXPECT_EQ(boxes.shown()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(notifier.pending(), 0u);
}

TEST(MainThreadNotifier, TheSameTextWaitingIsOneBoxAndAFullRingDropsTheRest) {
  Boxes boxes;
  varnik::MainThreadNotifier notifier(boxes);
  ASSERT_TRUE(ReturnsOnAnotherThread([&] {
    for (int i = 0; i < 5; ++i) notifier.ShowMessage("m_QueueRead FULL!", "Varnik");
    for (int i = 0; i < 12; ++i) notifier.ShowMessage("box " + std::to_string(i), "Varnik");
  }));
  EXPECT_EQ(notifier.pending(), varnik::MainThreadNotifier::kPendingBoxes);
  EXPECT_EQ(notifier.dropped(), 4u + (12u - (varnik::MainThreadNotifier::kPendingBoxes - 1)));
  notifier.ShowPending();
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), varnik::MainThreadNotifier::kPendingBoxes);
  EXPECT_EQ(shown[0].text, "m_QueueRead FULL!");
  EXPECT_EQ(shown[1].text, "box 0") << "oldest first";
  // Once shown, the same text may come again.
  ASSERT_TRUE(ReturnsOnAnotherThread([&] { notifier.ShowMessage("m_QueueRead FULL!", "Varnik"); }));
  EXPECT_EQ(notifier.pending(), 1u);
}

TEST(MainThreadNotifier, AWaitingTextIsCutToItsSlotAtACharacter) {
  Boxes boxes;
  varnik::MainThreadNotifier notifier(boxes);
  // One ASCII byte, then two-byte characters up past the slot.
  std::string text = "x";
  while (text.size() < varnik::MainThreadNotifier::kTextBytes + 10) text += ui_expected::kMenuExit;
  const std::string caption(200, 'c');
  ASSERT_TRUE(ReturnsOnAnotherThread([&] { notifier.ShowMessage(text, caption); }));
  notifier.ShowPending();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, text.substr(0, varnik::MainThreadNotifier::kTextBytes - 1));
  EXPECT_EQ(boxes.shown()[0].caption, caption.substr(0, varnik::MainThreadNotifier::kCaptionBytes));
}

// The case the hand-off is for: the watch thread finds the receive queue
// full and asks for its box while the main thread closes the port, which
// waits for that thread. Were the box shown on the watch thread and waited
// for, Close would never come back.
TEST(MainThreadNotifier, AFullQueueBoxOfTheWatchThreadNeverHoldsUpClose) {
  TempDir dir;
  termsim::PtyPair line;
  std::string error;
  ASSERT_TRUE(line.Create(&error)) << error;
  WriteFile(dir.File("registry.ini"), "[SerialPorts]\r\nCOM5=" + line.slave_path() + "\r\n");
  ScopedEnv registry("RURIVO_D1_REGISTRY", dir.File("registry.ini").c_str());

  Boxes boxes;
  boxes.Hold(true);  // a box on screen stays up: nobody clicks OK
  varnik::MainThreadNotifier notifier(boxes);
  varnik::CTerminalPort port(platform::CreateSerialDevice(), notifier);
  // Whatever fails below, the boxes close before the port does, so that a
  // test of this fault fails instead of hanging in the port's destructor.
  struct CloseBoxes {
    Boxes& boxes;
    ~CloseBoxes() { boxes.Hold(false); }
  } close_boxes{boxes};
  ASSERT_EQ(port.Open("COM5", 115200, 5, 1), 1);
  // Nothing takes the bytes: the queue's 8191 bytes fill up. The line is
  // written without waiting, so that a watch thread stuck in a box (which
  // no longer drains the line) fails the test instead of hanging it.
  ASSERT_EQ(::fcntl(line.master(), F_SETFL, ::fcntl(line.master(), F_GETFL) | O_NONBLOCK), 0);
  const std::string burst(1024, 'A');
  std::size_t written = 0;
  for (int i = 0; i < 500 && notifier.pending() == 0; ++i) {
    if (written < 4 * 4096) {
      const ssize_t n = ::write(line.master(), burst.data(), burst.size());
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(notifier.pending(), 1u) << "the watch thread asked for its box";
  EXPECT_TRUE(boxes.shown().empty());

  ASSERT_TRUE(ReturnsOnAnotherThread([&] { port.Close(); }, 20s, [&] { boxes.Hold(false); }))
      << "Close waited for a box";
  EXPECT_FALSE(port.IsWatched());

  boxes.Hold(false);
  notifier.ShowPending();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "m_QueueRead FULL!");
}

}  // namespace

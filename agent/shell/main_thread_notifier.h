// The desktop agent's notifier. Every box is first written out at once, on
// the calling thread, by the headless notifier (standard error and the daily
// log), so that a box is on record even before anybody closes it. The box
// itself appears on the main thread only: there it is shown and waited for;
// a box asked for by another thread (the watch thread's "m_QueueRead
// FULL!") is queued for the main thread and the caller goes on at once. The
// watch thread must never wait for a box: CTerminalPort::Close waits for
// that thread, and a Close on the main thread behind an open box would wait
// for ever.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/log_writer.h"
#include "platform/main_loop.h"
#include "platform/message_queue.h"
#include "platform/notifier.h"
#include "shell/headless_notifier.h"
#include "shell/logging_notifier.h"

namespace varnik {

class MainThreadNotifier final : public ILoggingNotifier {
 public:
  // Boxes waiting for the main thread, each text cut to fit its slot.
  static constexpr std::size_t kPendingBoxes = 8;
  static constexpr std::size_t kTextBytes = 2048;
  static constexpr std::size_t kCaptionBytes = 64;

  // Built on the main thread; `boxes` shows a modal box there.
  explicit MainThreadNotifier(platform::INotifier& boxes);
  ~MainThreadNotifier() override;
  MainThreadNotifier(const MainThreadNotifier&) = delete;
  MainThreadNotifier& operator=(const MainThreadNotifier&) = delete;

  void ShowMessage(std::string_view text, std::string_view caption) override;

  // From now on boxes of other threads are shown as soon as `loop` comes
  // round to them (null stops that; they wait again).
  void Serve(platform::IMainLoop* loop);
  void SetLog(ILogWriter* log) override { m_Record.SetLog(log); }

  // Shows the boxes that other threads left, oldest first. Main thread.
  void ShowPending();
  std::size_t pending() const;
  // Boxes left out because their text was already waiting or no slot was
  // free (each was still written out).
  std::size_t dropped() const;

 private:
  struct Box {
    std::array<char, kTextBytes> text{};
    std::size_t text_length = 0;
    std::array<char, kCaptionBytes> caption{};
    std::size_t caption_length = 0;
  };
  bool Queue(std::string_view text, std::string_view caption);
  bool TakeOldest(Box& box);

  platform::INotifier& m_Boxes;
  HeadlessNotifier m_Record;
  const std::thread::id m_MainThread;
  platform::PostedMessageQueue m_Wake;
  platform::IMainLoop* m_Loop = nullptr;

  mutable std::mutex m_Lock;
  std::array<Box, kPendingBoxes> m_Ring{};
  std::size_t m_Head = 0;
  std::size_t m_Count = 0;
  std::size_t m_Dropped = 0;
};

}  // namespace varnik

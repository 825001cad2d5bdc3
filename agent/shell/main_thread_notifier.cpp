#include "shell/main_thread_notifier.h"

#include <algorithm>

#include "ui/text_fit.h"

namespace varnik {

MainThreadNotifier::MainThreadNotifier(platform::INotifier& boxes)
    : m_Boxes(boxes), m_MainThread(std::this_thread::get_id()) {}

MainThreadNotifier::~MainThreadNotifier() { Serve(nullptr); }

void MainThreadNotifier::ShowMessage(std::string_view text, std::string_view caption) {
  m_Record.ShowMessage(text, caption);
  if (std::this_thread::get_id() == m_MainThread) {
    m_Boxes.ShowMessage(text, caption);
    return;
  }
  if (Queue(text, caption)) m_Wake.Post({0, 0, 0});
}

void MainThreadNotifier::Serve(platform::IMainLoop* loop) {
  if (m_Loop != nullptr) m_Loop->StopWatching(m_Wake.wait_handle());
  m_Loop = loop;
  if (m_Loop == nullptr) return;
  m_Loop->WatchReadable(m_Wake.wait_handle(), [this] {
    platform::WindowMessage ignored;
    while (m_Wake.Take(ignored)) {
    }
    ShowPending();
  });
  // Boxes that came while nobody served them are shown now.
  if (pending() > 0) m_Wake.Post({0, 0, 0});
}

bool MainThreadNotifier::Queue(std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // The same text waiting already (a queue that overflows on every burst)
  // is one box, not one per burst.
  for (std::size_t i = 0; i < m_Count; ++i) {
    const Box& waiting = m_Ring[(m_Head + i) % kPendingBoxes];
    if (std::string_view(waiting.text.data(), waiting.text_length) ==
        text.substr(0, Cp949Fit(text, kTextBytes))) {
      ++m_Dropped;
      return false;
    }
  }
  if (m_Count == kPendingBoxes) {
    ++m_Dropped;
    return false;
  }
  Box& box = m_Ring[(m_Head + m_Count) % kPendingBoxes];
  box.text_length = Cp949Fit(text, kTextBytes);
  text.copy(box.text.data(), box.text_length);
  box.caption_length = Cp949Fit(caption, kCaptionBytes);
  caption.copy(box.caption.data(), box.caption_length);
  ++m_Count;
  return true;
}

bool MainThreadNotifier::TakeOldest(Box& box) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Count == 0) return false;
  box = m_Ring[m_Head];
  m_Head = (m_Head + 1) % kPendingBoxes;
  --m_Count;
  return true;
}

void MainThreadNotifier::ShowPending() {
  Box box;
  while (TakeOldest(box)) {
    m_Boxes.ShowMessage(std::string_view(box.text.data(), box.text_length),
                        std::string_view(box.caption.data(), box.caption_length));
  }
}

std::size_t MainThreadNotifier::pending() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Count;
}

std::size_t MainThreadNotifier::dropped() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Dropped;
}

}  // namespace varnik

#include "shell/main_thread_notifier.h"

#include <algorithm>

#include "ui/text_fit.h"

namespace varnik {

MainThreadNotifier::MainThreadNotifier(platform::INotifier& boxes)
    : boxes_(boxes), main_thread_(std::this_thread::get_id()) {}

MainThreadNotifier::~MainThreadNotifier() { Serve(nullptr); }

void MainThreadNotifier::ShowMessage(std::string_view text, std::string_view caption) {
  record_.ShowMessage(text, caption);
  if (std::this_thread::get_id() == main_thread_) {
    boxes_.ShowMessage(text, caption);
    return;
  }
  if (Queue(text, caption)) wake_.Post({0, 0, 0});
}

void MainThreadNotifier::Serve(platform::IMainLoop* loop) {
  if (loop_ != nullptr) loop_->StopWatching(wake_.wait_handle());
  loop_ = loop;
  if (loop_ == nullptr) return;
  loop_->WatchReadable(wake_.wait_handle(), [this] {
    platform::WindowMessage ignored;
    while (wake_.Take(ignored)) {
    }
    ShowPending();
  });
  // Boxes that came while nobody served them are shown now.
  if (pending() > 0) wake_.Post({0, 0, 0});
}

bool MainThreadNotifier::Queue(std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> guard(lock_);
  // The same text waiting already (a queue that overflows on every burst)
  // is one box, not one per burst.
  for (std::size_t i = 0; i < count_; ++i) {
    const Box& waiting = ring_[(head_ + i) % kPendingBoxes];
    if (std::string_view(waiting.text.data(), waiting.text_length) ==
        text.substr(0, Cp949Fit(text, kTextBytes))) {
      ++dropped_;
      return false;
    }
  }
  if (count_ == kPendingBoxes) {
    ++dropped_;
    return false;
  }
  Box& box = ring_[(head_ + count_) % kPendingBoxes];
  box.text_length = Cp949Fit(text, kTextBytes);
  text.copy(box.text.data(), box.text_length);
  box.caption_length = Cp949Fit(caption, kCaptionBytes);
  caption.copy(box.caption.data(), box.caption_length);
  ++count_;
  return true;
}

bool MainThreadNotifier::TakeOldest(Box& box) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == 0) return false;
  box = ring_[head_];
  head_ = (head_ + 1) % kPendingBoxes;
  --count_;
  return true;
}

void MainThreadNotifier::ShowPending() {
  Box box;
  while (TakeOldest(box)) {
    boxes_.ShowMessage(std::string_view(box.text.data(), box.text_length),
                       std::string_view(box.caption.data(), box.caption_length));
  }
}

std::size_t MainThreadNotifier::pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

std::size_t MainThreadNotifier::dropped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}

}  // namespace varnik

// Posting window messages to the main loop from another thread, as
// PostMessage does: the watch thread's notification that bytes are waiting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/wait_handle.h"

namespace platform {

struct WindowMessage {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
};

class IMessagePoster {
 public:
  virtual ~IMessagePoster() = default;
  // Thread-safe. False when the message could not be queued (queue full).
  virtual bool Post(const WindowMessage& message) = 0;
};

// The main loop's queue of posted messages: a fixed ring (nothing is
// allocated per message) and a handle that is readable while messages wait,
// for the loop to watch. The loop takes until Take says false: that Take
// resets the handle (one call for a batch, none per message).
class PostedMessageQueue final : public IMessagePoster {
 public:
  static constexpr std::size_t kCapacity = 1024;

  PostedMessageQueue();
  ~PostedMessageQueue() override;
  PostedMessageQueue(const PostedMessageQueue&) = delete;
  PostedMessageQueue& operator=(const PostedMessageQueue&) = delete;

  bool Post(const WindowMessage& message) override;
  // Takes the oldest message; false when none waits.
  bool Take(WindowMessage& message);
  // Readable while a message waits, and until the Take that finds none (an
  // eventfd on Linux).
  WaitHandle wait_handle() const { return m_Wake; }

 private:
  std::mutex m_Lock;
  std::array<WindowMessage, kCapacity> m_Ring{};
  std::size_t m_Head = 0;
  std::size_t m_Count = 0;
  WaitHandle m_Wake = kNoWaitHandle;
};

}  // namespace platform

// A message and the answer it brings, the whole way: sent, its answer waited
// for and copied, and acknowledged.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "area_reader.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

namespace varnik_pos {
namespace {

// The agent wakes the wait when it stores the flag. The longest sleep
// between looks: at whether the agent still runs (a killed one wakes
// nobody), and, while the areas are missing, whether they have come.
constexpr int kLookMs = 10;

bool GetsAnswer(std::uint32_t message, std::int64_t lparam, const std::uint8_t* bytes, std::size_t count) {
  if (message == rurivo::kWmCopyData) {
    return rurivo::RequestGetsAnswer(rurivo::ClassifyRequest(bytes, count));
  }
  if (message == rurivo::kWmSpMsg) {
    return lparam == rurivo::kSpSendCardFrame || lparam == rurivo::kSpSendSignFrame;
  }
  return false;
}

// Waits for the flag "1" and copies the answer. Called once the agent has
// replied: it sets the flag to "0" before it replies to a message that gets
// an answer, so a "1" seen now is this message's answer, never an earlier
// one that nobody took.
int AwaitAnswer(int timeout_ms, char* out, std::size_t size, std::size_t& length) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  varnik_pos_reader reader;
  for (;;) {
    int flag = -1;
    std::uint32_t word = 0;
    const int got = ReadFlagWord(reader, flag, word);
    if (got == VARNIK_POS_OK && flag == VARNIK_POS_FLAG_ANSWER_READY) {
      length = CopyAnswer(reader, out, size);
      return VARNIK_POS_OK;
    }
    // The agent that was to write the answer has ended: it never will.
    if (got == VARNIK_POS_ENOAGENT) return got;
    const Clock::time_point now = Clock::now();
    if (timeout_ms >= 0 && now >= deadline) {
      // Without the areas no answer could ever have come: say that instead.
      return got == VARNIK_POS_ENOAREA ? VARNIK_POS_ENOAREA : VARNIK_POS_ENOANSWER;
    }
    int slice = kLookMs;
    if (timeout_ms >= 0) {
      slice = static_cast<int>(std::min<std::int64_t>(
          slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    }
    if (got == VARNIK_POS_OK) {
      AwaitFlagChange(reader, word, slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
}

int Send(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam, const void* bytes,
         std::size_t count, int timeout_ms, std::int64_t* result) {
  if (message == rurivo::kWmCopyData) {
    return varnik_pos_copy_data(wparam, 0, bytes, count, timeout_ms, result);
  }
  return varnik_pos_send_message(message, wparam, lparam, timeout_ms, result);
}

}  // namespace
}  // namespace varnik_pos

extern "C" {

int varnik_pos_request_gets_answer(const void* bytes, size_t count) {
  if (bytes == nullptr && count > 0) return VARNIK_POS_EINVAL;
  const auto request_class = rurivo::ClassifyRequest(static_cast<const std::uint8_t*>(bytes), count);
  return rurivo::RequestGetsAnswer(request_class) ? 1 : 0;
}

int varnik_pos_exchange(uint32_t message, uint64_t wparam, int64_t lparam, const void* bytes, size_t count,
                        unsigned flags, int reply_timeout_ms, int answer_timeout_ms, int64_t* result,
                        char* answer, size_t size) {
  if ((flags & ~VARNIK_POS_KEEP_ANSWER) != 0 || (answer == nullptr && size > 0) ||
      (bytes == nullptr && count > 0) || (count > 0 && message != VARNIK_POS_WM_COPYDATA)) {
    return VARNIK_POS_EINVAL;
  }
  if (count > VARNIK_POS_MAX_REQUEST) return VARNIK_POS_ETOOLONG;
  if (size > 0) answer[0] = '\0';
  const int sent = varnik_pos::Send(message, wparam, lparam, bytes, count, reply_timeout_ms, result);
  if (sent != VARNIK_POS_OK) return sent;
  if (!varnik_pos::GetsAnswer(message, lparam, static_cast<const std::uint8_t*>(bytes), count)) {
    return VARNIK_POS_NO_ANSWER;
  }
  std::size_t length = 0;
  try {
    if (const int got = varnik_pos::AwaitAnswer(answer_timeout_ms, answer, size, length);
        got != VARNIK_POS_OK) {
      return got;
    }
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
  if ((flags & VARNIK_POS_KEEP_ANSWER) == 0 &&
      varnik_pos_sp_msg(0, VARNIK_POS_SP_ANSWER_TAKEN, reply_timeout_ms, nullptr) != VARNIK_POS_OK) {
    return VARNIK_POS_ENOACK;
  }
  return static_cast<int>(length);
}

int varnik_pos_request(const void* bytes, size_t count, int timeout_ms, char* answer, size_t size) {
  return varnik_pos_exchange(VARNIK_POS_WM_COPYDATA, count, 0, bytes, count, 0, VARNIK_POS_REPLY_TIMEOUT_MS,
                             timeout_ms, nullptr, answer, size);
}

int varnik_pos_frame_request(int64_t operation, int timeout_ms, char* answer, size_t size) {
  if (operation != VARNIK_POS_SP_CARD_FRAME && operation != VARNIK_POS_SP_SIGN_FRAME) {
    return VARNIK_POS_EINVAL;
  }
  return varnik_pos_exchange(VARNIK_POS_WM_SP_MSG, VARNIK_POS_SP_FRAME_BYTES, operation, nullptr, 0, 0,
                             VARNIK_POS_REPLY_TIMEOUT_MS, timeout_ms, nullptr, answer, size);
}

}  // extern "C"

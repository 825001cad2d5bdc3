// A message and the answer it brings, the whole way: the turn taken, the
// message sent, its answer waited for and copied, and acknowledged; or, when
// no answer comes in time, the request cancelled before the call returns.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "area_reader.h"
#include "rurivo/shared.h"
#include "turn.h"
#include "varnik_pos.h"

namespace varnik_pos {
namespace {

using Clock = std::chrono::steady_clock;

// The agent wakes the wait when it stores the flag. The longest sleep
// between looks: at whether the agent still runs (a killed one wakes
// nobody), at the refusal keys (a refusal leaves the flag as it was), and,
// while the areas are missing, whether they have come.
constexpr int kLookMs = 10;
// The least that operation 5 and the cancel are given, even when the
// caller's limit has run out: an answer that came at the last moment is
// still taken, and a request given up is still cancelled.
constexpr int kSettleMs = 1000;

// The caller's limit for the whole exchange.
class Deadline {
 public:
  explicit Deadline(int timeout_ms)
      : m_Unlimited(timeout_ms < 0),
        m_End(Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0))) {}
  bool unlimited() const { return m_Unlimited; }
  // Milliseconds left (rounded up), 0 once passed; -1 without a limit.
  int Left() const {
    if (m_Unlimited) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_End - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
  }
  bool Passed() const { return !m_Unlimited && Clock::now() >= m_End; }

 private:
  bool m_Unlimited;
  Clock::time_point m_End;
};

// The limit of one reply: what is left of the whole, and never more than
// the caller's limit for a reply (both below 0: none).
int ReplyLimit(const Deadline& whole, int reply_timeout_ms) {
  const int left = whole.Left();
  if (left < 0) return reply_timeout_ms;
  return reply_timeout_ms < 0 ? left : std::min(left, reply_timeout_ms);
}
int SettleLimit(const Deadline& whole, int reply_timeout_ms) {
  const int left = whole.Left();
  if (left < 0) return reply_timeout_ms;
  const int limit = std::max(left, kSettleMs);
  return reply_timeout_ms < 0 ? limit : std::min(limit, reply_timeout_ms);
}

// What a message asks of the terminal, as far as the answer goes.
enum class Kind { kNone, kCard, kSignature, kGeneral };

Kind KindOf(std::uint32_t message, std::int64_t lparam, const std::uint8_t* bytes, std::size_t count) {
  if (message == rurivo::kWmCopyData) {
    switch (rurivo::ClassifyRequest(bytes, count)) {
      case rurivo::RequestClass::kCard: return Kind::kCard;
      case rurivo::RequestClass::kSignature: return Kind::kSignature;
      case rurivo::RequestClass::kGeneral: return Kind::kGeneral;
      default: return Kind::kNone;
    }
  }
  if (message == rurivo::kWmSpMsg && lparam == rurivo::kSpSendCardFrame) return Kind::kCard;
  if (message == rurivo::kWmSpMsg && lparam == rurivo::kSpSendSignFrame) return Kind::kSignature;
  return Kind::kNone;
}

// The status keys that say "2" when the terminal refuses or ends a request
// of this kind, when it is cancelled, or when the line is lost: the kind's
// own key, and "AppStatus" (which the agent writes "0" before it replies to
// the request, so a "2" there afterwards is this request's).
struct RefusalKeys {
  const char* keys[2] = {nullptr, nullptr};
};

bool IsRefused(const char* key) {
  char value[8];
  return varnik_pos_read_status(key, value, sizeof value) == 1 && value[0] == rurivo::kStatusRefused[0];
}

// The kind's key keeps its "2" from an earlier request until a POS program
// resets it (the agent never does): it is reset here, before the request
// goes, so that a "2" read later is this request's. When it cannot be
// reset, only "AppStatus" is watched.
RefusalKeys PrepareRefusalKeys(Kind kind) {
  RefusalKeys watched;
  const char* own = kind == Kind::kCard        ? rurivo::kCardStatusKey
                    : kind == Kind::kSignature ? rurivo::kSignStatusKey
                                               : nullptr;
  watched.keys[0] = rurivo::kAppStatusKey;
  if (own != nullptr && (!IsRefused(own) || varnik_pos_write_status(own, rurivo::kStatusWritten) == 0)) {
    watched.keys[1] = own;
  }
  return watched;
}

bool AnyRefused(const RefusalKeys& watched) {
  return std::any_of(std::begin(watched.keys), std::end(watched.keys),
                     [](const char* key) { return key != nullptr && IsRefused(key); });
}

// Waits for the flag "1" and copies the answer, or sees the refusal keys
// say "2". Called once the agent has replied: it sets the flag to "0" before
// it replies to a message that gets an answer, so a "1" seen now is this
// message's answer, never an earlier one that nobody took.
int AwaitAnswer(const Deadline& whole, const RefusalKeys& watched, char* out, std::size_t size,
                std::size_t& length) {
  varnik_pos_reader reader;
  Clock::time_point keys_looked = Clock::now();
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
    // The keys are read only when the flag has stood still for a look's
    // time: an exchange that goes its way reads no file.
    const Clock::time_point now = Clock::now();
    if (now - keys_looked >= std::chrono::milliseconds(kLookMs)) {
      keys_looked = now;
      if (AnyRefused(watched)) return VARNIK_POS_ETERMREFUSED;
    }
    if (whole.Passed()) {
      // Without the areas no answer could ever have come: say that instead.
      return got == VARNIK_POS_ENOAREA ? VARNIK_POS_ENOAREA : VARNIK_POS_ENOANSWER;
    }
    const int left = whole.Left();
    const int slice = left < 0 ? kLookMs : std::min(left, kLookMs);
    if (got == VARNIK_POS_OK) {
      AwaitFlagChange(reader, word, slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
}

// After the cancel has been handled the areas say all: an answer stored
// before it is there with the flag "1", and none can come after it.
int AnswerBeforeCancel(char* out, std::size_t size, std::size_t& length) {
  varnik_pos_reader reader;
  int flag = -1;
  if (ReadFlag(reader, flag) != VARNIK_POS_OK || flag != VARNIK_POS_FLAG_ANSWER_READY)
    return VARNIK_POS_ENOANSWER;
  length = CopyAnswer(reader, out, size);
  return VARNIK_POS_OK;
}

int Send(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam, const void* bytes,
         std::size_t count, int timeout_ms, std::int64_t* result) {
  if (message == rurivo::kWmCopyData) {
    return varnik_pos_copy_data(wparam, 0, bytes, count, timeout_ms, result);
  }
  return varnik_pos_send_message(message, wparam, lparam, timeout_ms, result);
}

int Exchange(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam, const std::uint8_t* bytes,
             std::size_t count, unsigned flags, int reply_timeout_ms, int answer_timeout_ms,
             std::int64_t* result, char* answer, std::size_t size) {
  const Deadline whole(answer_timeout_ms);
  const Kind kind = KindOf(message, lparam, bytes, count);
  // Only a message that brings an answer through the areas takes the turn.
  // A cancel goes at once (it is how an exchange under way is ended, by its
  // own program or another), and a menu command, whose sender may wait
  // minutes on a dialog, never holds up another program's payment.
  TurnScope turn;
  if (kind != Kind::kNone) {
    if (const int taken = turn.Take(whole.Left()); taken != VARNIK_POS_OK) return taken;
  }
  const RefusalKeys watched = kind == Kind::kNone ? RefusalKeys{} : PrepareRefusalKeys(kind);
  // A reply that does not come in time closes the connection: the agent
  // drops a request whose sender has gone, so it never reaches the terminal
  // after the caller was told it failed.
  const int sent = Send(message, wparam, lparam, bytes, count, ReplyLimit(whole, reply_timeout_ms), result);
  if (sent != VARNIK_POS_OK) return sent;
  if (kind == Kind::kNone) return VARNIK_POS_NO_ANSWER;

  std::size_t length = 0;
  int got = AwaitAnswer(whole, watched, answer, size, length);
  if (got == VARNIK_POS_ENOANSWER) {
    // Given up while the terminal may still work on it: cancelled before
    // the call returns, so that a late answer is never the next request's.
    if (varnik_pos_sp_msg(0, VARNIK_POS_SP_CANCEL, SettleLimit(whole, reply_timeout_ms), nullptr) !=
        VARNIK_POS_OK) {
      return VARNIK_POS_ENOCANCEL;
    }
    got = AnswerBeforeCancel(answer, size, length);
  }
  if (got != VARNIK_POS_OK) {
    if (size > 0) answer[0] = '\0';
    return got;
  }
  if ((flags & VARNIK_POS_KEEP_ANSWER) == 0 &&
      varnik_pos_sp_msg(0, VARNIK_POS_SP_ANSWER_TAKEN, SettleLimit(whole, reply_timeout_ms), nullptr) !=
          VARNIK_POS_OK) {
    return VARNIK_POS_ENOACK;
  }
  return static_cast<int>(length);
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
  try {
    return varnik_pos::Exchange(message, wparam, lparam, static_cast<const std::uint8_t*>(bytes), count,
                                flags, reply_timeout_ms, answer_timeout_ms, result, answer, size);
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_request(const void* bytes, size_t count, int timeout_ms, char* answer, size_t size) {
  // The caller's limit is the whole exchange's, the agent's reply included.
  return varnik_pos_exchange(VARNIK_POS_WM_COPYDATA, count, 0, bytes, count, 0, timeout_ms, timeout_ms,
                             nullptr, answer, size);
}

int varnik_pos_frame_request(int64_t operation, int timeout_ms, char* answer, size_t size) {
  if (operation != VARNIK_POS_SP_CARD_FRAME && operation != VARNIK_POS_SP_SIGN_FRAME) {
    return VARNIK_POS_EINVAL;
  }
  return varnik_pos_exchange(VARNIK_POS_WM_SP_MSG, VARNIK_POS_SP_FRAME_BYTES, operation, nullptr, 0, 0,
                             timeout_ms, timeout_ms, nullptr, answer, size);
}

}  // extern "C"

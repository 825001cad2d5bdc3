// The reader of the agent's two shared areas.
#include <cstdint>
#include <new>
#include <thread>
#include <chrono>

#include "platform/shared_area.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

// The public header repeats these values so that C programs can use it alone; the build stops if
// the two sets drift apart.
static_assert(VARNIK_POS_ANSWER_AREA_SIZE == rurivo::kAnswerAreaSize);
static_assert(VARNIK_POS_FLAG_AREA_SIZE == rurivo::kFlagAreaSize);
static_assert(VARNIK_POS_MAX_REQUEST == rurivo::kMaxRequestBytes);
static_assert(VARNIK_POS_WM_COPYDATA == rurivo::kWmCopyData);
static_assert(VARNIK_POS_WM_SP_MSG == rurivo::kWmSpMsg);
static_assert(VARNIK_POS_WM_COMMAND == rurivo::kWmCommand);
static_assert(VARNIK_POS_SP_ANSWER_TAKEN == rurivo::kSpAnswerTaken);

// The two views are opened and closed as a pair, which lets the read functions rely on both after
// EnsureOpen succeeds.
struct varnik_pos_reader {
  platform::SharedAreaView answer;
  platform::SharedAreaView flag;
};

namespace varnik_pos {
namespace {

// Opens both areas when they are not open, or when the agent has released
// them or made them anew since.
int EnsureOpen(varnik_pos_reader& reader) {
  // One stale view is enough to reopen both, so an old mapping is never kept beside a new one.
  if (reader.answer.is_open() && reader.flag.is_open() && !reader.answer.IsStale() &&
      !reader.flag.IsStale()) {
    return VARNIK_POS_OK;
  }
  reader.answer.Close();
  reader.flag.Close();
  if (reader.answer.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize) != platform::ViewStatus::kOk ||
      reader.flag.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) != platform::ViewStatus::kOk) {
    // If the second open fails the first is already held; closing both leaves a clean start for
    // the next read.
    reader.answer.Close();
    reader.flag.Close();
    return VARNIK_POS_ENOAREA;
  }
  return VARNIK_POS_OK;
}

// The agent writes the areas while we read them; every byte is read once,
// from memory, and never past the area's size.
const volatile unsigned char* Bytes(const platform::SharedAreaView& view) { return view.data(); }

}  // namespace
}  // namespace varnik_pos

extern "C" {

varnik_pos_reader* varnik_pos_reader_new(void) { return new (std::nothrow) varnik_pos_reader(); }

// Deleting NULL does nothing, so a failed varnik_pos_reader_new needs no special case.
void varnik_pos_reader_free(varnik_pos_reader* reader) { delete reader; }

int varnik_pos_read_flag(varnik_pos_reader* reader, int* flag) {
  if (reader == nullptr || flag == nullptr) return VARNIK_POS_EINVAL;
  try {
    if (const int opened = varnik_pos::EnsureOpen(*reader); opened != VARNIK_POS_OK) return opened;
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
  // Fetched after EnsureOpen, since reopening can replace the mapping and leave an earlier pointer
  // dangling.
  const volatile unsigned char* text = varnik_pos::Bytes(reader->flag);
  const std::size_t size = reader->flag.size();
  std::int64_t value = 0;
  // Stops at the first byte that isn't a digit or at the area's end, so the text needs no NUL:
  // "12x" gives 12 and "x" gives 0.
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = text[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Clamping after each digit keeps the next multiplication far inside 64 bits, however many
    // digits follow.
    if (value > INT32_MAX) value = INT32_MAX;  // saturates, never overflows
  }
  *flag = static_cast<int>(value);
  return VARNIK_POS_OK;
}

int varnik_pos_read_answer(varnik_pos_reader* reader, char* out, size_t size) {
  if (reader == nullptr || out == nullptr || size == 0) return VARNIK_POS_EINVAL;
  try {
    if (const int opened = varnik_pos::EnsureOpen(*reader); opened != VARNIK_POS_OK) {
      // Leaves an empty string, so a caller that ignores the code doesn't read an old answer.
      out[0] = '\0';
      return opened;
    }
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
  const volatile unsigned char* text = varnik_pos::Bytes(reader->answer);
  const std::size_t limit = rurivo::kAnswerAreaSize;
  std::size_t length = 0;
  // Counts on after out is full, to return the whole length: a 10-byte text with size 4 stores 3
  // bytes, puts the NUL at index 3 and returns 10.
  for (; length < limit; ++length) {
    // The local copy makes the NUL test and the stored byte agree even if the agent writes in
    // between.
    const unsigned char c = text[length];
    if (c == 0) break;
    if (length + 1 < size) out[length] = static_cast<char>(c);
  }
  out[length < size ? length : size - 1] = '\0';
  return static_cast<int>(length);
}

int varnik_pos_wait_flag(varnik_pos_reader* reader, int wanted, int timeout_ms, int poll_ms) {
  if (reader == nullptr) return VARNIK_POS_EINVAL;
  if (poll_ms < 1) poll_ms = 1;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int flag = -1;
    const int got = varnik_pos_read_flag(reader, &flag);
    // The flag is read before the time is checked, so a timeout of 0 still gives one try.
    if (got == VARNIK_POS_OK && flag == wanted) return VARNIK_POS_OK;
    // Only missing areas are worth retrying; other errors go straight back to the caller.
    if (got != VARNIK_POS_OK && got != VARNIK_POS_ENOAREA) return got;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (timeout_ms >= 0 && waited >= std::chrono::milliseconds(timeout_ms)) {
      return VARNIK_POS_ETIMEDOUT;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
}

}  // extern "C"

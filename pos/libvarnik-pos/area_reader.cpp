// The reader of the agent's two shared areas.
#include "area_reader.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "mapped_text.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

static_assert(VARNIK_POS_ANSWER_AREA_SIZE == rurivo::kAnswerAreaSize);
static_assert(VARNIK_POS_FLAG_AREA_SIZE == rurivo::kFlagAreaSize);
static_assert(VARNIK_POS_MAX_REQUEST == rurivo::kMaxRequestBytes);
static_assert(VARNIK_POS_WM_COPYDATA == rurivo::kWmCopyData);
static_assert(VARNIK_POS_WM_SP_MSG == rurivo::kWmSpMsg);
static_assert(VARNIK_POS_WM_COMMAND == rurivo::kWmCommand);
static_assert(VARNIK_POS_SP_CARD_FRAME == rurivo::kSpSendCardFrame);
static_assert(VARNIK_POS_SP_SIGN_FRAME == rurivo::kSpSendSignFrame);
static_assert(VARNIK_POS_SP_ANSWER_TAKEN == rurivo::kSpAnswerTaken);

namespace varnik_pos {
namespace {

// Opens both areas when they are not open, or when the agent has released
// them or made them anew since. A killed agent's areas stay behind with
// nobody holding them: they are not an agent's answer, and are told apart
// at every read, since the agent may end at any moment.
int OpenLive(varnik_pos_reader& reader) {
  if (!reader.answer.is_open() || !reader.flag.is_open() || reader.answer.IsStale() ||
      reader.flag.IsStale()) {
    reader.answer.Close();
    reader.flag.Close();
    if (reader.answer.Open(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize) != platform::ViewStatus::kOk ||
        reader.flag.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) != platform::ViewStatus::kOk) {
      reader.answer.Close();
      reader.flag.Close();
      return VARNIK_POS_ENOAREA;
    }
  }
  if (!reader.answer.OwnerAlive() || !reader.flag.OwnerAlive()) return VARNIK_POS_ENOAGENT;
  return VARNIK_POS_OK;
}

}  // namespace

int ReadFlag(varnik_pos_reader& reader, int& flag) {
  if (const int opened = OpenLive(reader); opened != VARNIK_POS_OK) return opened;
  flag = FlagValue(reader.flag.data(), reader.flag.size());
  return VARNIK_POS_OK;
}

std::size_t CopyAnswer(const varnik_pos_reader& reader, char* out, std::size_t size) {
  return CopyText(reader.answer.data(), rurivo::kAnswerAreaSize, out, size);
}

}  // namespace varnik_pos

extern "C" {

varnik_pos_reader* varnik_pos_reader_new(void) { return new (std::nothrow) varnik_pos_reader(); }

void varnik_pos_reader_free(varnik_pos_reader* reader) { delete reader; }

int varnik_pos_read_flag(varnik_pos_reader* reader, int* flag) {
  if (reader == nullptr || flag == nullptr) return VARNIK_POS_EINVAL;
  try {
    return varnik_pos::ReadFlag(*reader, *flag);
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_read_answer(varnik_pos_reader* reader, char* out, size_t size) {
  if (reader == nullptr || out == nullptr || size == 0) return VARNIK_POS_EINVAL;
  out[0] = '\0';
  try {
    if (const int opened = varnik_pos::OpenLive(*reader); opened != VARNIK_POS_OK) return opened;
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
  return static_cast<int>(varnik_pos::CopyAnswer(*reader, out, size));
}

int varnik_pos_wait_flag(varnik_pos_reader* reader, int wanted, int timeout_ms, int poll_ms) {
  if (reader == nullptr) return VARNIK_POS_EINVAL;
  if (poll_ms < 1) poll_ms = 1;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int flag = -1;
    const int got = varnik_pos_read_flag(reader, &flag);
    if (got == VARNIK_POS_OK && flag == wanted) return VARNIK_POS_OK;
    // Missing areas may be an agent starting; a dead agent's areas mean the
    // request waited for is lost, and no flag it shows will ever change.
    if (got != VARNIK_POS_OK && got != VARNIK_POS_ENOAREA) return got;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (timeout_ms >= 0 && waited >= std::chrono::milliseconds(timeout_ms)) {
      return VARNIK_POS_ETIMEDOUT;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
}

}  // extern "C"

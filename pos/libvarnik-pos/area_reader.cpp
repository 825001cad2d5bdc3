// The reader of the agent's two shared areas.
#include "area_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "mapped_text.h"
#include "platform/flag_wait.h"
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

int ReadFlagWord(varnik_pos_reader& reader, int& flag, std::uint32_t& word) {
  if (const int opened = OpenLive(reader); opened != VARNIK_POS_OK) return opened;
  word = platform::LoadSharedWord(reader.flag.data());
  flag = FlagValue(reader.flag.data(), reader.flag.size());
  return VARNIK_POS_OK;
}

void AwaitFlagChange(const varnik_pos_reader& reader, std::uint32_t word, int timeout_ms) {
  platform::WaitSharedWord(reader.flag.data(), word, timeout_ms);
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
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  try {
    for (;;) {
      int flag = -1;
      std::uint32_t word = 0;
      const int got = varnik_pos::ReadFlagWord(*reader, flag, word);
      if (got == VARNIK_POS_OK && flag == wanted) return VARNIK_POS_OK;
      // Missing areas may be an agent starting; a dead agent's areas mean the
      // request waited for is lost, and no flag it shows will ever change.
      if (got != VARNIK_POS_OK && got != VARNIK_POS_ENOAREA) return got;
      const auto now = std::chrono::steady_clock::now();
      if (timeout_ms >= 0 && now >= deadline) return VARNIK_POS_ETIMEDOUT;
      // The agent wakes the wait when it stores the flag; poll_ms bounds the
      // sleep so that a killed agent (who wakes nobody) or areas that have
      // come are noticed.
      int slice = poll_ms;
      if (timeout_ms >= 0) {
        slice = static_cast<int>(std::min<std::int64_t>(
            slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
      }
      if (got == VARNIK_POS_OK) {
        varnik_pos::AwaitFlagChange(*reader, word, slice);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
      }
    }
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

}  // extern "C"

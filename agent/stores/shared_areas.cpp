#include "stores/shared_areas.h"

#include <atomic>
#include <cstring>

#include "platform/profile_file.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {
namespace {

// The first 40 bytes of the answer area are cleared before a card answer;
// the whole area before any other.
constexpr std::size_t kCardAnswerCleared = 40;

}  // namespace

SharedAreas::SharedAreas(std::string status_file) : status_file_(std::move(status_file)) {}

SharedAreas::~SharedAreas() { Release(); }

SharedAreas::Outcome SharedAreas::CreateSharedAreas() {
  Release();
  switch (m_AnswerMap.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize)) {
    case platform::AreaStatus::kOk:
      break;
    case platform::AreaStatus::kAlreadyExists:
      return {false, text::kAnswerAreaExists, m_AnswerMap.last_error()};
    case platform::AreaStatus::kMapFailed:
      return {false, text::kAnswerAreaMapFailed, m_AnswerMap.last_error()};
    case platform::AreaStatus::kCreateFailed:
      return {false, text::kAnswerAreaCreateFailed, m_AnswerMap.last_error()};
  }
  m_bAnswerOpen = 1;
  std::memset(m_AnswerMap.data(), 0, m_AnswerMap.size());

  switch (m_FlagMap.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize)) {
    case platform::AreaStatus::kOk:
      break;
    case platform::AreaStatus::kAlreadyExists:
      return {false, text::kFlagAreaExists, m_FlagMap.last_error()};
    case platform::AreaStatus::kMapFailed:
      return {false, text::kFlagAreaMapFailed, m_FlagMap.last_error()};
    case platform::AreaStatus::kCreateFailed:
      return {false, text::kFlagAreaCreateFailed, m_FlagMap.last_error()};
  }
  m_bFlagOpen = 1;
  std::memset(m_FlagMap.data(), 0, m_FlagMap.size());

  SetFlag(rurivo::kFlagRequestWritten);
  WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusWritten);
  return {};
}

void SharedAreas::Release() {
  m_AnswerMap.Release();
  m_bAnswerOpen = 0;
  m_FlagMap.Release();
  m_bFlagOpen = 0;
}

void SharedAreas::SetFlag(char digit) {
  if (m_bFlagOpen == 0) return;
  unsigned char* flag = m_FlagMap.data();
  flag[1] = '\0';
  // Release: a reader on another processor that sees the digit also sees
  // the answer stored before it.
  std::atomic_ref<unsigned char>(flag[0]).store(static_cast<unsigned char>(digit), std::memory_order_release);
}

void SharedAreas::StoreAnswer(const std::uint8_t* body, std::size_t length, bool card_answer) {
  if (m_bAnswerOpen == 0) return;
  unsigned char* area = m_AnswerMap.data();
  // The body and its NUL must fit; the message buffer never holds more.
  if (length >= rurivo::kAnswerAreaSize) length = rurivo::kAnswerAreaSize - 1;
  std::memset(area, 0, card_answer ? kCardAnswerCleared : rurivo::kAnswerAreaSize);
  std::memcpy(area, body, length);
  area[length] = '\0';
}

void SharedAreas::WriteStatus(const char* key, const char* value) {
  // A failed write is not looked at: the POS side also has the areas.
  (void)platform::WriteProfileString(status_file_, rurivo::kStatusSection, key, value);
}

}  // namespace varnik

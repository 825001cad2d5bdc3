#include "stores/shared_areas.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/flag_wait.h"
#include "platform/profile_file.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {
namespace {

// The first 40 bytes of the answer area are cleared before a card answer;
// the whole area before any other.
constexpr std::size_t kCardAnswerCleared = 40;
static_assert(rurivo::kFlagAreaNoteOffset >= 2 &&
              rurivo::kFlagAreaNoteOffset + rurivo::kFlagAreaNoteBytes <= rurivo::kFlagAreaSize);

// One constant text per kind of failure, for the log.
const char* StatusFailureReason(platform::ProfileWriteResult result) {
  switch (result) {
    case platform::ProfileWriteResult::kRefused:
      return "the key or value would break the file's lines, or the file would grow past its limit";
    case platform::ProfileWriteResult::kUnusable:
      return "the file is not a regular file, is too large or cannot be read";
    case platform::ProfileWriteResult::kCannotWrite:
      return "neither the file nor its folder may be written, or the folder is missing";
    case platform::ProfileWriteResult::kLinkRefused:
      return "the file is a symbolic link that neither root nor the agent's user made";
    case platform::ProfileWriteResult::kWriteFailed:
    case platform::ProfileWriteResult::kWritten: break;
  }
  return "writing failed part way (is the disk full?)";
}

}  // namespace

SharedAreas::SharedAreas(std::string status_file)
    : m_StatusFile(std::move(status_file)), m_StatusFailures(rurivo::kStatusFileName) {}

SharedAreas::~SharedAreas() { Release(); }

SharedAreas::Outcome SharedAreas::CreateSharedAreas() {
  Release();
  if (Outcome failed =
          CreateOne(m_AnswerMap, rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize,
                    {text::kAnswerAreaExists, text::kAnswerAreaMapFailed, text::kAnswerAreaCreateFailed});
      !failed.ok) {
    return failed;
  }
  m_bAnswerOpen = 1;
  std::memset(m_AnswerMap.data(), 0, m_AnswerMap.size());

  if (Outcome failed =
          CreateOne(m_FlagMap, rurivo::kFlagAreaName, rurivo::kFlagAreaSize,
                    {text::kFlagAreaExists, text::kFlagAreaMapFailed, text::kFlagAreaCreateFailed});
      !failed.ok) {
    return failed;
  }
  m_bFlagOpen = 1;
  std::memset(m_FlagMap.data(), 0, m_FlagMap.size());

  SetFlag(rurivo::kFlagRequestWritten);
  WriteStatus(rurivo::kAppStatusKey, rurivo::kStatusWritten);
  return {};
}

SharedAreas::Outcome SharedAreas::CreateOne(platform::SharedArea& area, const char* name, std::size_t size,
                                            const AreaTexts& texts) {
  const char* message = nullptr;
  switch (area.Create(name, size)) {
    case platform::AreaStatus::kOk: return {};
    case platform::AreaStatus::kAlreadyExists: message = texts.exists; break;
    case platform::AreaStatus::kMapFailed: message = texts.map_failed; break;
    case platform::AreaStatus::kCreateFailed: message = texts.create_failed; break;
  }
  Outcome failed{false, message, area.last_error()};
  // Another user's object can keep the agent from starting: say whose it is,
  // so the merchant is not left with a bare error code.
  if (area.foreign_owner() >= 0) {
    failed.message += "\n(" + area.object_name() + ": user " + std::to_string(area.foreign_owner()) + ")";
  }
  return failed;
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
  const std::uint32_t before = platform::LoadSharedWord(flag);
  flag[1] = '\0';
  // Release: a reader on another processor that sees the digit also sees
  // the answer stored before it.
  std::atomic_ref<unsigned char>(flag[0]).store(static_cast<unsigned char>(digit), std::memory_order_release);
  // POS programs sleep on the area's first word until it changes; a store
  // that left it as it was has nobody to wake.
  if (platform::LoadSharedWord(flag) != before) platform::WakeSharedWord(flag);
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

bool SharedAreas::WriteStatus(const char* key, const char* value) {
  const platform::ProfileKeyValue pair[] = {{key, value}};
  return WriteStatusKeys(pair, 1);
}

bool SharedAreas::WriteStatusPair(const char* first_key, const char* first_value, const char* then_key,
                                  const char* then_value) {
  const platform::ProfileKeyValue pairs[] = {{first_key, first_value}, {then_key, then_value}};
  return WriteStatusKeys(pairs, 2);
}

bool SharedAreas::WriteStatusKeys(const platform::ProfileKeyValue* pairs, std::size_t count) {
  // Whole for readers at once, not forced to disk: the terminal and the POS
  // side wait for it.
  const platform::ProfileWriteResult written = platform::WriteProfileValues(
      m_StatusFile, rurivo::kStatusSection, pairs, count, platform::Durability::kVisible);
  if (written == platform::ProfileWriteResult::kWritten) {
    m_StatusFailures.NoteSuccess();
    return true;
  }
  std::string what;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) what += ", ";
    what += "\"";
    what += pairs[i].key;
    what += "\" = \"";
    what += pairs[i].value;
    what += "\"";
  }
  m_StatusFailures.NoteFailure(what, StatusFailureReason(written));
  return false;
}

bool SharedAreas::ForgetStatusFile() {
  switch (platform::RemoveFileAt(m_StatusFile)) {
    case platform::RemoveResult::kRemoved:
    case platform::RemoveResult::kNoFile:
    case platform::RemoveResult::kNotAFile: return true;
    case platform::RemoveResult::kFailed: break;
  }
  return false;
}

void SharedAreas::SetNote(std::string_view text) {
  if (m_bFlagOpen == 0) return;
  unsigned char* note = m_FlagMap.data() + rurivo::kFlagAreaNoteOffset;
  const std::size_t n =
      text.size() < rurivo::kFlagAreaNoteBytes ? text.size() : rurivo::kFlagAreaNoteBytes - 1;
  std::memset(note, 0, rurivo::kFlagAreaNoteBytes);
  if (n > 0) std::memcpy(note, text.data(), n);  // an empty view may hold no pointer
}

}  // namespace varnik

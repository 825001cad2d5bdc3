// The status file's keys, for readers that do not use the areas.
#include <climits>
#include <new>
#include <string>

#include "platform/install_folder.h"
#include "platform/profile_file.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

namespace {

std::string StatusFilePath() {
  return platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName);
}

}  // namespace

extern "C" {

int varnik_pos_read_status(const char* key, char* out, size_t size) {
  if (key == nullptr || out == nullptr || size == 0) return VARNIK_POS_EINVAL;
  if (size > INT_MAX) size = INT_MAX;  // the result must fit an int
  try {
    return static_cast<int>(
        platform::GetProfileString(StatusFilePath(), rurivo::kStatusSection, key, "", out, size));
  } catch (const std::bad_alloc&) {
    out[0] = '\0';
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_write_status(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return VARNIK_POS_EINVAL;
  try {
    // As the agent writes its keys: whole for readers, not forced to disk.
    return platform::WriteProfileValue(StatusFilePath(), rurivo::kStatusSection, key, value,
                                       platform::Durability::kVisible) ==
                   platform::ProfileWriteResult::kWritten
               ? VARNIK_POS_OK
               : VARNIK_POS_ESTATUS;
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

}  // extern "C"

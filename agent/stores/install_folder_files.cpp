#include "stores/install_folder_files.h"

#include "platform/files.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"

namespace varnik {
namespace {

// One constant text per kind of failure, for the log.
const char* ResultFailureReason(platform::FileResult result) {
  if (result == platform::FileResult::kLinkRefused)
    return "the file is a symbolic link that neither root nor the agent's user made";
  return result == platform::FileResult::kCannotOpen
             ? "neither a new file nor the file itself could be opened (a missing folder, no permission, "
               "not a regular file)"
             : "writing failed part way (is the disk full?)";
}

}  // namespace

InstallFolderFiles::InstallFolderFiles(const std::string& install_folder)
    : m_CardPath(platform::JoinPath(install_folder, rurivo::kCardResultFileName)),
      m_SignPath(platform::JoinPath(install_folder, rurivo::kSignResultFileName)),
      m_PrintPath(platform::JoinPath(install_folder, rurivo::kPrintFileName)),
      m_CardFailures(rurivo::kCardResultFileName),
      m_SignFailures(rurivo::kSignResultFileName) {}

void InstallFolderFiles::SetLog(ILogWriter* log) {
  m_CardFailures.SetLog(log);
  m_SignFailures.SetLog(log);
}

bool InstallFolderFiles::WriteResult(ResultFile which, const std::uint8_t* body, std::size_t length) {
  const bool card = which == ResultFile::kCard;
  // The next result replaces it anyway; the POS side waits for it.
  const platform::FileResult written =
      platform::ReplaceFile(card ? m_CardPath : m_SignPath, body, length, platform::Durability::kVisible,
                            platform::FileAccess::kPrivate);
  WriteFailureLog& failures = card ? m_CardFailures : m_SignFailures;
  if (written == platform::FileResult::kOk) {
    failures.NoteSuccess();
    return true;
  }
  failures.NoteFailure("the result", ResultFailureReason(written));
  return false;
}

long InstallFolderFiles::ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) {
  return platform::ReadFilePrefix(m_PrintPath, buffer, capacity);
}

std::size_t RemoveLeftoverTemporaries(std::string_view install_folder, std::string_view home_dir,
                                      ILogWriter* log) {
  std::size_t removed = platform::RemoveStaleTemporaries(install_folder);
  // The home folder may be any folder ("." when the settings were found
  // there): only the settings' own temporaries are looked for in it.
  if (!home_dir.empty() && home_dir != install_folder) {
    removed += platform::RemoveStaleTemporaries(home_dir, rurivo::kSettingsFileName);
  }
  if (removed > 0 && log != nullptr) {
    log->WriteLog("removed " + std::to_string(removed) +
                  " temporary files that writers ended in the middle of a write had left");
  }
  return removed;
}

}  // namespace varnik

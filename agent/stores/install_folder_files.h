// The files of the install folder that the POS exchange uses: the result
// files "CardData.txt" and "SignData.txt" and the print file "printdata.txt".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/agent_files.h"
#include "core/log_writer.h"
#include "stores/write_failure_log.h"

namespace varnik {

class InstallFolderFiles final : public IAgentFiles {
 public:
  // The paths are made once, from the install folder.
  explicit InstallFolderFiles(const std::string& install_folder);

  // Written to a temporary file and renamed, so a reader never sees half a
  // result and a failed write leaves the previous result as it was; not
  // forced to disk. Where the folder takes no new file, the result file
  // itself is rewritten (see platform::ReplaceFile). A result holds card
  // data: only its owner may read it, and the install folder's group where
  // the folder is shared with it (platform::FileAccess::kPrivate). A failed
  // write is said in the log once per kind of failure.
  bool WriteResult(ResultFile which, const std::uint8_t* body, std::size_t length) override;
  // Only a regular file is read; anything else in its place reads as no
  // file at all, and so does a file whose reading fails part way.
  long ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) override;

  // Where failed result writes are said (null: nowhere).
  void SetLog(ILogWriter* log);

 private:
  std::string m_CardPath;
  std::string m_SignPath;
  std::string m_PrintPath;
  WriteFailureLog m_CardFailures;
  WriteFailureLog m_SignFailures;
};

// Removes what writers killed in the middle of a write left in the install
// folder, and the settings' own in the home folder, before the agent's first
// write: their temporaries may hold card data. One line in `log` (may
// be null) says how many were removed, when there were any. Returns that
// number.
std::size_t RemoveLeftoverTemporaries(std::string_view install_folder, std::string_view home_dir,
                                      ILogWriter* log);

}  // namespace varnik

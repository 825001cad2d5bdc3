// The files of the install folder that the POS exchange uses: the result
// files "CardData.txt" and "SignData.txt" and the print file "printdata.txt".
#pragma once

#include <string>

#include "core/agent_files.h"

namespace varnik {

class InstallFolderFiles final : public IAgentFiles {
 public:
  // The paths are made once, from the install folder.
  explicit InstallFolderFiles(const std::string& install_folder);

  // Written to a temporary file and renamed, so a reader never sees half a
  // result and a failed write leaves the previous result as it was; not
  // forced to disk. Where the folder takes no new file, the result file
  // itself is rewritten (see platform::ReplaceFile).
  bool WriteResult(ResultFile which, const std::uint8_t* body, std::size_t length) override;
  long ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) override;

 private:
  std::string card_path_;
  std::string sign_path_;
  std::string print_path_;
};

}  // namespace varnik

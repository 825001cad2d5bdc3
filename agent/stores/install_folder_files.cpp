#include "stores/install_folder_files.h"

#include "platform/files.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"

namespace varnik {

InstallFolderFiles::InstallFolderFiles(const std::string& install_folder)
    : card_path_(platform::JoinPath(install_folder, rurivo::kCardResultFileName)),
      sign_path_(platform::JoinPath(install_folder, rurivo::kSignResultFileName)),
      print_path_(platform::JoinPath(install_folder, rurivo::kPrintFileName)) {}

bool InstallFolderFiles::WriteResult(ResultFile which, const std::uint8_t* body, std::size_t length) {
  const std::string& path = which == ResultFile::kCard ? card_path_ : sign_path_;
  // The next result replaces it anyway; the POS side waits for it.
  return platform::ReplaceFile(path, body, length, platform::Durability::kVisible) == platform::FileResult::kOk;
}

long InstallFolderFiles::ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) {
  return platform::ReadFilePrefix(print_path_, buffer, capacity);
}

}  // namespace varnik

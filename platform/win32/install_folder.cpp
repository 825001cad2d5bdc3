#include "platform/install_folder.h"

#include <cstdlib>

#include "rurivo/shared.h"
#include "win32/win32_texts.h"

namespace platform {

// The fixed folder "C:\Program Files\<company>\RURIVO_D1", as every
// deliverable and the POS programs know it. $RURIVO_D1_DIR overrides it, as
// on Linux (never set on a merchant's PC); the environment of a Windows
// program holds ANSI text, CP949 here, as the folder's name is.
std::string InstallFolder() {
  const char* overridden = std::getenv(rurivo::kInstallFolderEnv);
  std::string folder = (overridden != nullptr && *overridden != '\0') ? std::string(overridden)
                                                                      : std::string(win32::kInstallFolder);
  // "C:\" keeps its separator; any other folder loses a trailing one.
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path.append(name);
  return path;
}

}  // namespace platform

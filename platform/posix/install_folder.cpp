/*
 * Finds the installation folder, where a non-empty environment variable wins over the built-in
 * path, and joins names to folders with a single added '/'.
 */
#include "platform/install_folder.h"

#include <cstdlib>

#include "platform/text_codec.h"
#include "rurivo/shared.h"

namespace platform {

std::string InstallFolder() {
  const char* overridden = std::getenv(rurivo::kInstallFolderEnv);
  std::string folder = (overridden != nullptr && *overridden != '\0')
                           ? Utf8ToCp949(overridden)
                           : std::string(rurivo::kInstallFolderLinux);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder adds no slash, which would turn the name into an absolute path.
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

}  // namespace platform

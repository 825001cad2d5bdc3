#include "core/platform_host.h"

#include <openssl/crypto.h>

#include <string>

#include "core/signature_key.h"
#include "platform/install_folder.h"
#include "platform/profile_file.h"
#include "rurivo/shared.h"

namespace quillo {

bool InstallFolderHost::ReadSignatureKey(DesKey& key) {
  const std::string path = platform::JoinPath(platform::InstallFolder(), rurivo::kSignatureConfigFileName);
  // Room for more than 16 digits, so that a longer value is seen as invalid
  // rather than cut down to a valid-looking key.
  char text[kSignatureKeyDigits + 8];
  const std::size_t length =
      platform::GetProfileString(path, kSignatureSection, kSignatureKeyName, "", text, sizeof text);
  const bool ok = ParseSignatureKey(std::string_view(text, length), key);
  OPENSSL_cleanse(text, sizeof text);
  return ok;
}

platform::FileResult InstallFolderHost::ReplaceBitmapFile(const std::uint8_t* bytes, std::size_t count) {
  const std::string path = platform::JoinPath(platform::InstallFolder(), rurivo::kSignatureBitmapFileName);
  // The POS program reads it right after GetBmp returns; not forced to disk.
  return platform::ReplaceFile(path, bytes, count, platform::Durability::kVisible);
}

}  // namespace quillo

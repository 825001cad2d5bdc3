// The host GetBmp runs with: "SignBmp.bmp" and "Quillo.ini" in the install
// folder.
#pragma once

#include "core/signature_host.h"

namespace quillo {

class InstallFolderHost final : public ISignatureHost {
 public:
  bool ReadSignatureKey(DesKey& key) override;
  platform::FileResult ReplaceBitmapFile(const std::uint8_t* bytes, std::size_t count) override;
};

}  // namespace quillo

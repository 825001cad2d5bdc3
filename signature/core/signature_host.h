// What GetBmp needs from outside the decoder: the signature key and the
// bitmap file. The library plugs in the install folder (platform_host.h);
// tests plug in recording fakes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/signature_types.h"
#include "platform/files.h"

namespace quillo {

class ISignatureHost {
 public:
  virtual ~ISignatureHost() = default;
  // Asked only for enciphered records. False when no valid key is configured.
  virtual bool ReadSignatureKey(DesKey& key) = 0;
  // Replaces the bitmap file with exactly `count` bytes, or leaves the
  // earlier file as it was.
  virtual platform::FileResult ReplaceBitmapFile(const std::uint8_t* bytes, std::size_t count) = 0;
};

}  // namespace quillo

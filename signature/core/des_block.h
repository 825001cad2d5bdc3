// Single DES (FIPS 46-3) over 8-byte blocks, electronic codebook.
#pragma once

#include <cstdint>
#include <span>

#include "core/signature_types.h"

namespace quillo {

enum class DesDirection { kEncipher, kDecipher };

// One block. The key is the standard 64-bit key, first byte most
// significant; its parity bits are ignored. `in` and `out` may be the same.
void DesBlock(DesDirection direction, std::span<const std::uint8_t, kDesBlockBytes> in,
              std::span<std::uint8_t, kDesBlockBytes> out, const DesKey& key);

// Every block of `data` in place, each independent of the others (no
// chaining). The key schedule is made once and wiped afterwards. `data` must
// be a whole number of blocks; a trailing part block is left untouched.
void DesEcbInPlace(DesDirection direction, std::span<std::uint8_t> data, const DesKey& key);

}  // namespace quillo

// The terminal's band layout to bitmap rows.
//
// Band image: eight bands of eight rows; byte 128 x band + column holds that
// column's pixels, bit b being row 8 x band + b; a set bit is ink.
// Raster: 64 rows of 16 bytes, bottom row first, leftmost column in the most
// significant bit; a 0 bit is ink (palette entry 0, black).
#pragma once

#include <cstdint>
#include <span>

#include "core/signature_types.h"

namespace quillo {

void BandsToRaster(const BandImage& bands, std::span<std::uint8_t, kImageBytes> raster);

}  // namespace quillo

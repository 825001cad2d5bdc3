/*
 * Turns the terminal's column-wise bands into bottom-up bitmap rows, gathering each output byte
 * from one bit of eight neighbouring columns.
 */
#include "core/bands_to_raster.h"

namespace quillo {

void BandsToRaster(const BandImage& bands, std::span<std::uint8_t, kImageBytes> raster) {
  for (int r = 0; r < kImageHeight; ++r) {
    // r = 0 gives y = 63: band 7, bit 7.
    const int y = kImageHeight - 1 - r;
    const std::uint8_t* band = bands.data() + kImageWidth * (y / 8);
    const int bit = y % 8;
    std::uint8_t* row = raster.data() + kRasterRowBytes * static_cast<std::size_t>(r);
    for (std::size_t n = 0; n < kRasterRowBytes; ++n) {
      const std::uint8_t* column = band + 8 * n;
      unsigned ink = 0;
      for (int i = 0; i < 8; ++i) ink = (ink << 1) | ((column[i] >> bit) & 1u);
      // Inverted because ink is a 0 bit in the raster.
      row[n] = static_cast<std::uint8_t>(~ink);
    }
  }
}

}  // namespace quillo

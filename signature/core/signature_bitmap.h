// "SignBmp.bmp": a 1,086-byte Windows bitmap, 128 x 64, one bit per pixel,
// palette black (0) and white (1), rows bottom first.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/signature_host.h"
#include "core/signature_types.h"

namespace quillo {

inline constexpr std::size_t kBmpHeaderBytes = 62;
inline constexpr std::size_t kBmpFileBytes = kBmpHeaderBytes + kImageBytes;
inline constexpr std::uint32_t kBmpPixelsPerMetre = 3780;  // 96 dots per inch

using BitmapFile = std::array<std::uint8_t, kBmpFileBytes>;

// Both resolution fields get `pixels_per_metre`.
void FillBmpHeader(std::span<std::uint8_t, kBmpHeaderBytes> header, std::uint32_t pixels_per_metre);

// The pixel data part of a bitmap file.
inline std::span<std::uint8_t, kImageBytes> BitmapPixels(BitmapFile& file) {
  return std::span<std::uint8_t, kImageBytes>(file.data() + kBmpHeaderBytes, kImageBytes);
}

// Builds the file from a band image (resolution 3,780) and has `host`
// replace the bitmap file with it. 1 written; 0 when the file could not be
// created or not be written whole (the earlier file is then kept).
int WriteSignatureBmp(const BandImage& bands, BitmapFile& file, ISignatureHost& host);

// Form '2': the raster as it is, resolution 0. Results as above.
int WriteRasterBmp(std::span<const std::uint8_t, kImageBytes> raster, BitmapFile& file, ISignatureHost& host);

}  // namespace quillo

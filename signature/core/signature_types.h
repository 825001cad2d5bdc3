// Sizes and buffers of a signature record and its decoded forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillo {

// The record is read from a work area of this size; a longer record does not
// fit and is refused.
inline constexpr std::size_t kWorkAreaBytes = 1198;

// Record layout.
inline constexpr std::size_t kFormOffset = 0;
inline constexpr std::size_t kCipherFlagOffset = 1;
inline constexpr std::size_t kDigestOffset = 2;
inline constexpr std::size_t kDigestBytes = 20;
inline constexpr std::size_t kDataOffset = 22;
inline constexpr std::size_t kDataFieldBytes = 1024;  // raw and enciphered fields
inline constexpr std::size_t kPlainCompressedBytes = kWorkAreaBytes - kDataOffset;

inline constexpr std::uint8_t kPadByte = 0x20;  // the work area is filled with spaces
inline constexpr std::uint8_t kFormRaw = '0';
inline constexpr std::uint8_t kFormCompressed = '1';
inline constexpr std::uint8_t kFormRaster = '2';

// 128 columns by 64 rows, one bit per pixel.
inline constexpr int kImageWidth = 128;
inline constexpr int kImageHeight = 64;
inline constexpr std::size_t kImageBytes = kImageWidth * kImageHeight / 8;
inline constexpr std::size_t kRasterRowBytes = kImageWidth / 8;

inline constexpr std::size_t kIntermediateBytes = 3000;
inline constexpr std::size_t kDesKeyBytes = 8;
inline constexpr std::size_t kDesBlockBytes = 8;

static_assert(kDataOffset + kDataFieldBytes <= kWorkAreaBytes);
static_assert(kDataFieldBytes % kDesBlockBytes == 0);

using BandImage = std::array<std::uint8_t, kImageBytes>;
using Raster = std::array<std::uint8_t, kImageBytes>;
using WorkArea = std::array<std::uint8_t, kWorkAreaBytes>;
using Intermediate = std::array<std::uint8_t, kIntermediateBytes>;
using DesKey = std::array<std::uint8_t, kDesKeyBytes>;
using Sha1Value = std::array<std::uint8_t, kDigestBytes>;

// The cipher flag is compared as a signed byte: '1' (0x31) to 0x7F means the
// data field is enciphered; everything else, 0x80 to 0xFF included, is plain.
constexpr bool IsEncipheredFlag(std::uint8_t flag) {
  const auto value = static_cast<std::int8_t>(flag);
  return value >= 0x31;  // 0x7F is the largest positive signed byte
}

}  // namespace quillo

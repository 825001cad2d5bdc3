#include "core/signature_bitmap.h"

#include <cstring>

#include "core/bands_to_raster.h"

namespace quillo {
namespace {

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int Publish(const BitmapFile& file, ISignatureHost& host) {
  // A file that was created but not written whole is a failure too: the
  // host then keeps the earlier file.
  return host.ReplaceBitmapFile(file.data(), file.size()) == platform::FileResult::kOk ? 1 : 0;
}

}  // namespace

void FillBmpHeader(std::span<std::uint8_t, kBmpHeaderBytes> header, std::uint32_t pixels_per_metre) {
  std::uint8_t* h = header.data();
  std::memset(h, 0, kBmpHeaderBytes);
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, kBmpFileBytes);
  Put32(h + 10, kBmpHeaderBytes);
  Put32(h + 14, 40);  // BITMAPINFOHEADER
  Put32(h + 18, kImageWidth);
  Put32(h + 22, kImageHeight);  // positive: bottom row first
  Put16(h + 26, 1);
  Put16(h + 28, 1);
  Put32(h + 34, kImageBytes);
  Put32(h + 38, pixels_per_metre);
  Put32(h + 42, pixels_per_metre);
  // Palette: entry 0 black (all zero already), entry 1 white.
  h[58] = 0xFF;
  h[59] = 0xFF;
  h[60] = 0xFF;
}

int WriteSignatureBmp(const BandImage& bands, BitmapFile& file, ISignatureHost& host) {
  FillBmpHeader(std::span<std::uint8_t, kBmpHeaderBytes>(file.data(), kBmpHeaderBytes), kBmpPixelsPerMetre);
  BandsToRaster(bands, BitmapPixels(file));
  return Publish(file, host);
}

int WriteRasterBmp(std::span<const std::uint8_t, kImageBytes> raster, BitmapFile& file,
                   ISignatureHost& host) {
  FillBmpHeader(std::span<std::uint8_t, kBmpHeaderBytes>(file.data(), kBmpHeaderBytes), 0);
  std::memcpy(BitmapPixels(file).data(), raster.data(), kImageBytes);
  return Publish(file, host);
}

}  // namespace quillo

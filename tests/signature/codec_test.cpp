// DES and SHA-1 against published vectors; the band-to-raster conversion;
// the signature key text.
#include <gtest/gtest.h>

#include <random>

#include "core/bands_to_raster.h"
#include "core/des_block.h"
#include "core/sha1_digest.h"
#include "core/signature_key.h"
#include "quillo_test_support.h"

namespace quillo {
namespace {

using test::Hex;
using test::ToHex;

struct DesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The first is the classic worked example; the others are FIPS 81 / NBS
// validation vectors (the third has a key without odd parity, which DES
// ignores).
const DesVector kDesVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
};

// The hex text must not decode to more bytes than a DesKey holds, since the copy has no bound of
// its own.
DesKey KeyOf(const char* hex) {
  DesKey key{};
  const auto bytes = Hex(hex);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

TEST(QuilloDes, KnownAnswersBothDirections) {
  for (const auto& v : kDesVectors) {
    SCOPED_TRACE(v.key);
    const DesKey key = KeyOf(v.key);
    const auto plain = Hex(v.plain);
    std::array<std::uint8_t, 8> out{};
    DesBlock(DesDirection::kEncipher, std::span<const std::uint8_t, 8>(plain.data(), 8), out, key);
    EXPECT_EQ(ToHex(out.data(), 8), v.cipher);
    const auto cipher = Hex(v.cipher);
    DesBlock(DesDirection::kDecipher, std::span<const std::uint8_t, 8>(cipher.data(), 8), out, key);
    EXPECT_EQ(ToHex(out.data(), 8), v.plain);
  }
}

TEST(QuilloDes, ParityBitsAreIgnored) {
  DesKey key = KeyOf("133457799BBCDFF1");
  // Flips the lowest bit of each key byte, the parity bit: 0x13 becomes 0x12 and 0x34 becomes
  // 0x35. The ciphertext must equal that of the unchanged key.
  for (auto& b : key) b ^= 0x01;
  const auto plain = Hex("0123456789ABCDEF");
  std::array<std::uint8_t, 8> out{};
  DesBlock(DesDirection::kEncipher, std::span<const std::uint8_t, 8>(plain.data(), 8), out, key);
  EXPECT_EQ(ToHex(out.data(), 8), "85E813540F0AB405");
}

TEST(QuilloDes, EcbEnciphersEachBlockAloneInOrder) {
  const DesKey key = KeyOf("133457799BBCDFF1");
  // Three equal blocks and one other: no chaining means equal ciphertexts.
  auto data = Hex("0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF 4E6F772069732074");
  DesEcbInPlace(DesDirection::kEncipher, data, key);
  EXPECT_EQ(ToHex(data.data(), 8), "85E813540F0AB405");
  EXPECT_EQ(ToHex(data.data() + 8, 8), "85E813540F0AB405");
  EXPECT_EQ(ToHex(data.data() + 16, 8), "85E813540F0AB405");
  EXPECT_NE(ToHex(data.data() + 24, 8), "85E813540F0AB405");
  DesEcbInPlace(DesDirection::kDecipher, data, key);
  EXPECT_EQ(ToHex(data.data(), 32), "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF4E6F772069732074");
}

TEST(QuilloSha1, KnownAnswers) {
  // One value is reused for three lengths: 1024 bytes fill 16 whole blocks, so the padding needs a
  // block of its own; "abc" shares its block with the padding; the empty input is padding alone.
  Sha1Value d;
  const test::Bytes zeros(1024, 0);
  Sha1Digest(zeros, d);
  EXPECT_EQ(ToHex(d.data(), d.size()), "60CACBF3D72E1E7834203DA608037B1BF83B40E8");
  const std::string abc = "abc";
  Sha1Digest(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()), d);
  EXPECT_EQ(ToHex(d.data(), d.size()), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  Sha1Digest(std::span<const std::uint8_t>(), d);
  EXPECT_EQ(ToHex(d.data(), d.size()), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

// The raster bit of image pixel (x, y), read the slow way from the layout.
bool RasterInk(const Raster& raster, int x, int y) {
  // Raster rows run from the bottom up, 16 bytes each, with the leftmost pixel in the high bit and
  // ink stored as 0. Pixel (10, 9) is in row 54, byte 16 * 54 + 1 = 865, bit 5, so ink there alone
  // gives 0xDF.
  const int r = 63 - y;
  const auto byte = raster[static_cast<std::size_t>(16 * r + x / 8)];
  return ((byte >> (7 - x % 8)) & 1) == 0;
}

bool BandInk(const BandImage& bands, int x, int y) {
  // A band is 8 rows high and has one byte per column, with the top row in the low bit and ink
  // stored as 1. Pixel (10, 9) is byte 128 + 10 = 138, bit 1, or 0x02.
  return ((bands[static_cast<std::size_t>(128 * (y / 8) + x)] >> (y % 8)) & 1) != 0;
}

TEST(QuilloBandsToRaster, SinglePixelsLandWhereTheLayoutSays) {
  struct Case {
    const char* name;
    std::size_t band_byte;
    std::uint8_t band_value;
    std::size_t raster_byte;  // the only raster byte that is not 0xFF
    std::uint8_t raster_value;
  };
  const Case cases[] = {
      {"top-left pixel ends the raster's last row", 0, 0x01, 16 * 63, 0x7F},
      {"bottom-left pixel starts the raster", 128 * 7, 0x80, 0, 0x7F},
      {"bottom-right pixel", 128 * 7 + 127, 0x80, 15, 0xFE},
      {"top-right pixel", 127, 0x01, 16 * 63 + 15, 0xFE},
      {"row 9, column 10", 128 * 1 + 10, 0x02, 16 * (63 - 9) + 1, 0xDF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BandImage bands{};
    bands[c.band_byte] = c.band_value;
    // Left uninitialised on purpose of the check below: the conversion must write every byte, the
    // white ones included.
    Raster raster;
    BandsToRaster(bands, raster);
    for (std::size_t i = 0; i < raster.size(); ++i) {
      ASSERT_EQ(raster[i], i == c.raster_byte ? c.raster_value : 0xFF) << "raster byte " << i;
    }
  }
}

TEST(QuilloBandsToRaster, EveryPixelOfRandomImagesMatches) {
  // The fixed seed gives the same images on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 4; ++round) {
    BandImage bands;
    for (auto& b : bands) b = static_cast<std::uint8_t>(random());
    Raster raster;
    BandsToRaster(bands, raster);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 128; ++x) {
        // The two readers compute their positions separately, so all 8192 pixels are checked
        // without relying on the conversion's own arithmetic.
        ASSERT_EQ(RasterInk(raster, x, y), BandInk(bands, x, y)) << x << "," << y;
      }
    }
  }
}

TEST(QuilloSignatureKey, OnlySixteenHexDigitsMakeAKey) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"133457799BBCDFF1", true},  {"133457799bbcdff1", true},   {"", false},
      {"133457799BBCDFF", false},  {"133457799BBCDFF12", false}, {"133457799BBCDFG1", false},
      {"133457799BBC DF1", false}, {"0x33457799BBCDFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DesKey key{};
    key.fill(0xEE);
    EXPECT_EQ(ParseSignatureKey(c.text, key), c.ok);
    if (c.ok) {
      EXPECT_EQ(key, test::kTestKey);
    } else {
      EXPECT_EQ(key[0], 0xEE) << "a refused text leaves the key alone";
    }
  }
}

}  // namespace
}  // namespace quillo

// The order of work for each form and cipher flag, the digest rules and the
// record limits, run through GetBmp's core with a recording host.
#include <gtest/gtest.h>

#include <random>

#include "core/bands_to_raster.h"
#include "core/get_bmp.h"
#include "core/signature_bitmap.h"
#include "quillo_test_support.h"

namespace quillo {
namespace {

using test::Bytes;
using test::Hex;
using test::RecordBuilder;
using test::RecordingHost;

BandImage Bands(const Bytes& prefix) {
  BandImage b{};
  std::copy(prefix.begin(), prefix.begin() + static_cast<long>(std::min(prefix.size(), b.size())), b.begin());
  return b;
}

// The seed alone decides the image, so calls with the same seed agree and a failing case can be
// repeated.
BandImage RandomBands(unsigned seed) {
  std::mt19937 random(seed);
  BandImage b;
  for (auto& v : b) v = static_cast<std::uint8_t>(random());
  return b;
}

Sha1Value WrongDigest(const BandImage& b) {
  Sha1Value d = test::DigestOf(b);
  // Only the top bit of the last byte differs, so a comparison that stopped before byte 19 would
  // take this for the right digest.
  d[19] ^= 0x80;
  return d;
}

std::uint32_t Resolution(const Bytes& file) {
  // The horizontal resolution is stored low byte first at offset 38: C4 0E 00 00 reads as 0x0EC4,
  // which is 3,780.
  return static_cast<std::uint32_t>(file[38] | file[39] << 8 | file[40] << 16 | file[41] << 24);
}

struct Case {
  Case(const char* name_, Bytes record_, bool key_configured_, std::int32_t result_,
       std::optional<BandImage> bands_ = std::nullopt, std::optional<Bytes> raster_ = std::nullopt,
       std::uint32_t resolution_ = kBmpPixelsPerMetre)
      : name(name_),
        record(std::move(record_)),
        key_configured(key_configured_),
        result(result_),
        bands(bands_),
        raster(std::move(raster_)),
        resolution(resolution_) {}

  const char* name;
  Bytes record;
  bool key_configured;
  std::int32_t result;
  // For result 1: what the pixel data must be, from a band image or, for
  // form '2', the raster itself, and the resolution.
  std::optional<BandImage> bands;
  std::optional<Bytes> raster;
  std::uint32_t resolution;
};

std::vector<Case> Cases() {
  const BandImage zeros{};
  const BandImage picture = RandomBands(1);
  const Bytes picture_bytes = test::BandBytes(picture);
  const Bytes raster_bytes = test::BandBytes(RandomBands(2));
  Sha1Value nineteen_spaces;
  nineteen_spaces.fill(' ');
  nineteen_spaces[7] = '!';

  Bytes short_data = Hex("01 02 03 04 05 06 07 08 09 0A");
  Bytes short_padded = short_data;
  short_padded.resize(kDataFieldBytes, kPadByte);

  // A plain compressed image that is only a count: the run stream is the
  // work area's padding, 0x20 0x20 pairs of 32 spaces each.
  BandImage spaces{};
  std::fill(spaces.begin(), spaces.begin() + 64, kPadByte);

  // A plain compressed image as long as the work area allows, whose run
  // stream ("01 41" pairs) ends before count bytes are produced.
  // 1,174 bytes of run stream hold 587 pairs.
  Bytes too_short_stream = Hex("05 88");
  while (too_short_stream.size() < kPlainCompressedBytes) {
    too_short_stream.push_back(0x01);
    too_short_stream.push_back(0x41);
  }
  Bytes just_enough_stream = Hex("05 87");
  while (just_enough_stream.size() < kPlainCompressedBytes) {
    just_enough_stream.push_back(0x01);
    just_enough_stream.push_back(0x41);
  }
  BandImage fives{};
  std::fill(fives.begin(), fives.begin() + 587, 0x41);

  const Bytes example = Hex("00 10 03 AA FE 11 22 00 02 00 03 05");
  const BandImage example_bands = Bands(Hex("AA AA AA 11 22 05 05 05"));

  return {
      {"form 0, zeros, no digest: all paper", RecordBuilder().Data(Bytes(1024, 0)).Build(), true,
       kGetBmpWritten, zeros},
      {"form 0 with its digest", RecordBuilder().Data(picture_bytes).Digest(test::DigestOf(picture)).Build(),
       true, kGetBmpWritten, picture},
      {"form 0 with a wrong digest", RecordBuilder().Data(picture_bytes).Digest(WrongDigest(picture)).Build(),
       true, kGetBmpDigestMismatch},
      {"a digest field of 19 spaces is a digest",
       RecordBuilder().Data(Bytes(1024, 0)).Digest(nineteen_spaces).Build(), true, kGetBmpDigestMismatch},
      {"short form 0 reads spaces for missing bytes", RecordBuilder().Data(short_data).Build(), true,
       kGetBmpWritten, Bands(short_padded)},
      {"short form 0, digest over the padded image",
       RecordBuilder().Data(short_data).Digest(test::DigestOf(Bands(short_padded))).Build(), true,
       kGetBmpWritten, Bands(short_padded)},
      {"form 1 plain, count 0000", RecordBuilder().Form('1').Data(Hex("00 00")).Build(), true, kGetBmpWritten,
       zeros},
      {"form 1 plain, the first example", RecordBuilder().Form('1').Data(example).Build(), true,
       kGetBmpWritten, example_bands},
      {"form 1 plain, digest checked after decompression",
       RecordBuilder().Form('1').Data(example).Digest(test::DigestOf(example_bands)).Build(), true,
       kGetBmpWritten, example_bands},
      {"form 1 plain, wrong digest",
       RecordBuilder().Form('1').Data(example).Digest(WrongDigest(example_bands)).Build(), true,
       kGetBmpDigestMismatch},
      {"form 1 plain, count 1537", RecordBuilder().Form('1').Data(Hex("15 37 7F 41")).Build(), true,
       kGetBmpRefused},
      {"form 1 plain, count with a half above 9", RecordBuilder().Form('1').Data(Hex("00 1A 7F 41")).Build(),
       true, kGetBmpRefused},
      {"form 1 plain, image overflow",
       RecordBuilder().Form('1').Data(Hex("00 10 F6 00 FF 00 FF 00 FF 00 FF 00 05")).Build(), true,
       kGetBmpRefused},
      {"form 1 plain, zero run ending at byte 1024",
       RecordBuilder().Form('1').Data(Hex("00 10 F6 00 FF 00 FF 00 FF 00 FF 00 04")).Build(), true,
       kGetBmpWritten, zeros},
      {"form 1 plain, padding spaces are run stream", RecordBuilder().Form('1').Data(Hex("00 64")).Build(),
       true, kGetBmpWritten, spaces},
      {"form 1 plain, run stream ends at the work area's end",
       RecordBuilder().Form('1').Data(too_short_stream).Build(), true, kGetBmpRefused},
      {"form 1 plain, run stream uses the work area's last byte",
       RecordBuilder().Form('1').Data(just_enough_stream).Build(), true, kGetBmpWritten, fives},
      {"form 1 enciphered", RecordBuilder().Form('1').Flag('1').Data(example).Encipher().Build(), true,
       kGetBmpWritten, example_bands},
      {"form 1 enciphered, stream ends within the 1,024 deciphered bytes",
       RecordBuilder()
           .Form('1')
           .Flag('1')
           .Data(Bytes(too_short_stream.begin(), too_short_stream.begin() + 1024))
           .Encipher()
           .Build(),
       true, kGetBmpRefused},
      {"form 1 enciphered without a key",
       RecordBuilder().Form('1').Flag('1').Data(example).Encipher().Build(), false, kGetBmpRefused},
      {"form 0 enciphered",
       RecordBuilder().Flag('1').Data(picture_bytes).Encipher().Digest(test::DigestOf(picture)).Build(), true,
       kGetBmpWritten, picture},
      {"form 0 enciphered, wrong digest",
       RecordBuilder().Flag('1').Data(picture_bytes).Encipher().Digest(WrongDigest(picture)).Build(), true,
       kGetBmpDigestMismatch},
      {"form 3 plain", RecordBuilder().Form('3').Data(picture_bytes).Build(), true, kGetBmpRefused},
      {"form 3 enciphered: a raw band image",
       RecordBuilder().Form('3').Flag('1').Data(picture_bytes).Encipher().Build(), true, kGetBmpWritten,
       picture},
      {"form 2: the raster as it is, resolution 0",
       RecordBuilder().Form('2').Flag('1').Data(raster_bytes).Encipher().Build(), true, kGetBmpWritten,
       std::nullopt, raster_bytes, 0},
      {"form 2 ignores its cipher flag and digest",
       RecordBuilder().Form('2').Flag('0').Data(raster_bytes).Encipher().Digest(WrongDigest(picture)).Build(),
       true, kGetBmpWritten, std::nullopt, raster_bytes, 0},
      {"form 2 without a key", RecordBuilder().Form('2').Flag('1').Data(raster_bytes).Encipher().Build(),
       false, kGetBmpRefused},
      {"the empty record is a plain form ' '", Bytes{}, true, kGetBmpRefused},
      {"a record of 1,198 bytes",
       [] {
         Bytes r = RecordBuilder().Data(Bytes(1024, 0)).Build();
         r.resize(kWorkAreaBytes, 0x77);
         return r;
       }(),
       true, kGetBmpWritten, zeros},
      {"a record of 1,199 bytes is refused",
       [] {
         Bytes r = RecordBuilder().Data(Bytes(1024, 0)).Build();
         r.resize(kWorkAreaBytes + 1, 0x77);
         return r;
       }(),
       true, kGetBmpRefused},
  };
}

void CheckCase(const Case& c, std::int32_t result, const RecordingHost& host) {
  ASSERT_EQ(result, c.result);
  const bool enciphered =
      !c.record.empty() && (c.record[0] == '2' || (c.record.size() > 1 && IsEncipheredFlag(c.record[1])));
  EXPECT_EQ(host.key_reads, enciphered && c.record.size() <= kWorkAreaBytes ? 1 : 0)
      << "the key is read once, and only for enciphered records";
  if (c.result != kGetBmpWritten) {
    EXPECT_EQ(host.writes, 0) << "a refused record touches no file";
    return;
  }
  ASSERT_EQ(host.writes, 1);
  ASSERT_EQ(host.file.size(), kBmpFileBytes);
  EXPECT_EQ(Resolution(host.file), c.resolution);
  const Bytes pixels(host.file.begin() + kBmpHeaderBytes, host.file.end());
  if (c.raster) {
    EXPECT_EQ(pixels, *c.raster);
  } else {
    Raster expected;
    BandsToRaster(*c.bands, expected);
    EXPECT_EQ(pixels, test::BandBytes(expected));
  }
}

TEST(QuilloRecord, OrderOfWorkTable) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    if (!c.key_configured) host.key.reset();
    const std::int32_t result = RunGetBmp(static_cast<std::uint32_t>(c.record.size()), c.record.data(), host);
    CheckCase(c, result, host);
  }
}

TEST(QuilloRecord, CipherFlagIsASignedByte) {
  // Form '3' is decoded only when enciphered, so the result shows the flag's reading.
  const BandImage picture = RandomBands(3);
  const Bytes data = test::BandBytes(picture);
  const struct {
    std::uint8_t flag;
    bool enciphered;
  } cases[] = {{0x00, false}, {0x30, false}, {0x31, true},  {0x50, true},
               {0x7F, true},  {0x80, false}, {0xB1, false}, {0xFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    EXPECT_EQ(IsEncipheredFlag(c.flag), c.enciphered);
    RecordingHost host;
    const Bytes record = RecordBuilder().Form('3').Flag(c.flag).Data(data).Encipher().Build();
    EXPECT_EQ(RunGetBmp(static_cast<std::uint32_t>(record.size()), record.data(), host),
              c.enciphered ? kGetBmpWritten : kGetBmpRefused);
  }
}

TEST(QuilloRecord, MissingBytesAreRefusedNotRead) {
  RecordingHost host;
  EXPECT_EQ(RunGetBmp(0, nullptr, host), kGetBmpRefused);
  // A length without bytes must be refused before the form is read from the null pointer.
  EXPECT_EQ(RunGetBmp(10, nullptr, host), kGetBmpRefused);
  EXPECT_EQ(host.writes, 0);
}

TEST(QuilloRecord, FileThatCannotBeCreatedOrWrittenIsMinusThree) {
  // One record has its raster made from a band image and the other brings its own, so both ways to
  // the file are tried with both kinds of failure.
  const Bytes plain = RecordBuilder().Data(Bytes(1024, 0)).Build();
  const Bytes raster = RecordBuilder().Form('2').Flag('1').Data(Bytes(1024, 0xFF)).Encipher().Build();
  for (const auto failure : {platform::FileResult::kCannotOpen, platform::FileResult::kWriteFailed}) {
    for (const Bytes* record : {&plain, &raster}) {
      RecordingHost host;
      host.write_result = failure;
      EXPECT_EQ(RunGetBmp(static_cast<std::uint32_t>(record->size()), record->data(), host),
                kGetBmpCannotWrite);
    }
  }
}

}  // namespace
}  // namespace quillo

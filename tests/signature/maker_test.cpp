// The record maker: its compressor must produce what the decoder expands,
// its records must decode back to the picture, and its picture readers must
// read the formats they claim.
#include <gtest/gtest.h>

#include <random>

#include "core/expand_signature.h"
#include "core/get_bmp.h"
#include "maker/picture.h"
#include "maker/signature_encoder.h"
#include "quillo_test_support.h"

namespace quillo {
namespace {

using test::Bytes;

BandImage BandsOf(const maker::Picture& p) {
  BandImage b;
  maker::PictureToBands(p, b);
  return b;
}

// The check is an EXPECT because the fatal ASSERT form cannot be used in a function that returns a
// value. A misspelt name therefore marks the test as failed but lets it run on.
BandImage Pattern(const char* name) {
  maker::Picture p;
  EXPECT_TRUE(maker::DrawPattern(name, p)) << name;
  return BandsOf(p);
}

// Sparse random images with long zero runs, ink runs and noise.
BandImage RandomSparse(std::mt19937& random) {
  BandImage b{};
  // The density is a percentage from 0 to 99, drawn once for the image, so the set ranges from
  // blank to almost fully inked.
  const int density = static_cast<int>(random() % 100);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (static_cast<int>(random() % 100) < density) b[i] = static_cast<std::uint8_t>(random());
    // About one byte in seven repeats its neighbour, which lengthens both zero runs and ink runs.
    // The first byte has no neighbour and is left out.
    if (random() % 7 == 0 && i > 0) b[i] = b[i - 1];
  }
  return b;
}

TEST(QuilloMaker, CompressedImagesExpandToTheSameBands) {
  std::mt19937 random(5);
  std::vector<BandImage> images = {Pattern("blank"),   Pattern("corner"),  Pattern("signature"),
                                   Pattern("checker"), Pattern("stripes"), Pattern("ink"),
                                   Pattern("border")};
  for (int i = 0; i < 300; ++i) images.push_back(RandomSparse(random));
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes compressed(4096);
    std::size_t size = 0;
    ASSERT_TRUE(maker::CompressBands(images[i], compressed, size));
    compressed.resize(size);
    BandImage out;
    Intermediate intermediate;
    ASSERT_EQ(ExpandSignature(compressed, out, intermediate), kExpandDone);
    ASSERT_EQ(out, images[i]);
  }
}

TEST(QuilloMaker, StripesNeedTheLargestCount) {
  // Ink in every odd column: every other band byte is a zero, and each of
  // those becomes a two-byte zero run.
  std::array<std::uint8_t, 1536> intermediate{};
  // The 512 inked bytes take one byte each and the 512 zeros take two, which makes 1,536.
  EXPECT_EQ(maker::EncodeZeroRuns(Pattern("stripes"), intermediate), kMaxCompressedCount);
  // Zeros at the end of the image are not encoded, because the decoder leaves the rest of the
  // image zero. A blank picture thus needs no bytes at all, and the corner picture below only its
  // one inked byte.
  EXPECT_EQ(maker::EncodeZeroRuns(Pattern("blank"), intermediate), 0u);
  EXPECT_EQ(maker::EncodeZeroRuns(Pattern("corner"), intermediate), 1u);
}

TEST(QuilloMaker, RecordsDecodeBackForEveryFormAndCipher) {
  const BandImage picture = Pattern("signature");
  const struct {
    const char* name;
    std::uint8_t form;
    bool key;
    maker::DigestChoice digest;
    std::int32_t result;
    std::size_t length;  // 0: do not check
  } cases[] = {
      {"form 0 plain", '0', false, maker::DigestChoice::kAuto, kGetBmpWritten, 1046},
      {"form 0 enciphered", '0', true, maker::DigestChoice::kAuto, kGetBmpWritten, 1046},
      {"form 1 plain", '1', false, maker::DigestChoice::kAuto, kGetBmpWritten, 0},
      {"form 1 enciphered", '1', true, maker::DigestChoice::kAuto, kGetBmpWritten, 1046},
      {"form 1 no digest", '1', false, maker::DigestChoice::kNone, kGetBmpWritten, 0},
      {"form 1 wrong digest", '1', true, maker::DigestChoice::kWrong, kGetBmpDigestMismatch, 0},
      {"form 2", '2', true, maker::DigestChoice::kAuto, kGetBmpWritten, 1046},
      {"form 5 enciphered", '5', true, maker::DigestChoice::kAuto, kGetBmpWritten, 1046},
      {"form 5 plain", '5', false, maker::DigestChoice::kAuto, kGetBmpRefused, 1046},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    maker::RecordOptions options;
    options.form = c.form;
    if (c.key) options.key = test::kTestKey;
    options.digest = c.digest;
    maker::MadeRecord made;
    std::string error;
    ASSERT_TRUE(maker::MakeSignatureRecord(picture, options, made, error)) << error;
    if (c.length != 0) {
      EXPECT_EQ(made.bytes.size(), c.length);
    }
    EXPECT_EQ(made.bytes[1], c.key ? '1' : '0');
    test::RecordingHost host;
    ASSERT_EQ(RunGetBmp(static_cast<std::uint32_t>(made.bytes.size()), made.bytes.data(), host), c.result);
    if (c.result != kGetBmpWritten) continue;
    // Same pixels as the plain raw record of the same picture.
    maker::RecordOptions raw;
    raw.form = '0';
    maker::MadeRecord reference;
    ASSERT_TRUE(maker::MakeSignatureRecord(picture, raw, reference, error));
    test::RecordingHost reference_host;
    ASSERT_EQ(
        RunGetBmp(static_cast<std::uint32_t>(reference.bytes.size()), reference.bytes.data(), reference_host),
        kGetBmpWritten);
    EXPECT_EQ(Bytes(host.file.begin() + 62, host.file.end()),
              Bytes(reference_host.file.begin() + 62, reference_host.file.end()));
  }
}

TEST(QuilloMaker, RefusesWhatDoesNotFit) {
  std::string error;
  maker::MadeRecord made;
  maker::RecordOptions no_key;
  no_key.form = '2';
  EXPECT_FALSE(maker::MakeSignatureRecord(Pattern("signature"), no_key, made, error));
  EXPECT_NE(error.find("key"), std::string::npos);

  // Worst-case stripes: the literal run stream is longer than 1,024 bytes,
  // so it cannot be enciphered, but fits in a plain record's 1,176.
  maker::RecordOptions compressed;
  compressed.form = '1';
  EXPECT_TRUE(maker::MakeSignatureRecord(Pattern("checker"), compressed, made, error));
  EXPECT_LE(made.bytes.size(), kWorkAreaBytes);
  // Only the key changes between the two calls, so the refusal comes from the 1,024-byte limit of
  // enciphered data and not from the picture.
  compressed.key = test::kTestKey;
  EXPECT_FALSE(maker::MakeSignatureRecord(Pattern("checker"), compressed, made, error));
  EXPECT_NE(error.find("too detailed"), std::string::npos);
}

// The same 128 x 64 picture in each Netpbm flavour, and broken files.
TEST(QuilloMaker, ReadsNetpbmPictures) {
  maker::Picture expected;
  ASSERT_TRUE(maker::DrawPattern("signature", expected));
  auto plain = [&](const char* magic, bool grey) {
    std::string s = std::string(magic) + "\n# made by the test\n128 64\n" + (grey ? "255\n" : "");
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 128; ++x) {
        s += grey ? (expected.At(x, y) ? "10 " : "240 ") : (expected.At(x, y) ? "1" : "0");
      }
      s += "\n";
    }
    return Bytes(s.begin(), s.end());
  };
  auto raw = [&](bool grey) {
    const std::string head = grey ? "P5 128 64 255\n" : "P4\n128 64\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < 64; ++y) {
      if (grey) {
        for (int x = 0; x < 128; ++x) b.push_back(expected.At(x, y) ? 0 : 255);
      } else {
        for (int n = 0; n < 16; ++n) {
          std::uint8_t v = 0;
          for (int i = 0; i < 8; ++i) v = static_cast<std::uint8_t>(v << 1 | expected.At(8 * n + i, y));
          b.push_back(v);
        }
      }
    }
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    bool ok;
  } cases[] = {
      {"P1", plain("P1", false), true},
      {"P2", plain("P2", true), true},
      {"P4", raw(false), true},
      {"P5", raw(true), true},
      {"P4 cut short",
       [&] {
         Bytes b = raw(false);
         b.resize(b.size() - 1);
         return b;
       }(),
       false},
      {"wrong size",
       [] {
         const std::string s = "P4 64 64\n";
         Bytes b(s.begin(), s.end());
         b.resize(b.size() + 512);
         return b;
       }(),
       false},
      {"not a picture", Bytes{'G', 'I', 'F', '8'}, false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    maker::Picture picture;
    std::string error;
    EXPECT_EQ(maker::DecodePicture(c.file, picture, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(picture.ink, expected.ink);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(QuilloMaker, TextIsDrawnAndTooMuchTextRefused) {
  maker::Picture picture;
  std::string error;
  ASSERT_TRUE(maker::DrawText("KIM 123", picture, error)) << error;
  int ink = 0;
  for (const auto p : picture.ink) ink += p;
  EXPECT_GT(ink, 100);
  EXPECT_TRUE(maker::DrawText("TWENTY-ONE CHARACTERS\nLINE 2", picture, error));
  // This line has 22 characters, one more than the line accepted above. The next call keeps its
  // eight lines to one character, so that only their number can be too much.
  EXPECT_FALSE(maker::DrawText("TWENTY-TWO CHARACTERS!", picture, error));
  EXPECT_FALSE(maker::DrawText("1\n2\n3\n4\n5\n6\n7\n8", picture, error));
}

}  // namespace
}  // namespace quillo

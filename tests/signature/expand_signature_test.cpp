// Decompression: the count, the run stream (stage 1) and the zero runs
// (stage 2), with the limits of both.
#include "core/expand_signature.h"

#include <gtest/gtest.h>

#include "quillo_test_support.h"

namespace quillo {
namespace {

using test::Bytes;
using test::Hex;

Bytes Repeat(const Bytes& unit, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A literal run of up to 127 bytes.
Bytes Literal(const Bytes& bytes) {
  // The control byte is the negated length: 3 bytes give 0xFD and 127 give 0x81. An empty input
  // gives 0x00, which the decoder skips. 129 bytes would wrap to 0x7F, a repeat of 127, so longer
  // data has to go through Literals.
  Bytes out{static_cast<std::uint8_t>(-static_cast<int>(bytes.size()))};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// `bytes` as literal runs of at most 127.
Bytes Literals(const Bytes& bytes) {
  Bytes out;
  for (std::size_t at = 0; at < bytes.size(); at += 127) {
    const std::size_t n = std::min<std::size_t>(127, bytes.size() - at);
    const auto lit =
        Literal(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n)));
    out.insert(out.end(), lit.begin(), lit.end());
  }
  return out;
}

struct Case {
  const char* name;
  Bytes compressed;
  int result;
  Bytes band_prefix;  // expected start of the band image (rest zero); result 0 only
};

// Intermediate data: four zero runs of 255 and one of `last`.
Bytes ZeroRunsTo(std::uint8_t last) { return Concat({Repeat(Hex("00 FF"), 4), Bytes{0x00, last}}); }

std::vector<Case> Cases() {
  const Bytes alternating = Repeat(Hex("41 00 01"), 512);  // 1,536 bytes -> 1,024
  return {
      {"count 0000 gives an empty image", Hex("00 00"), kExpandDone, {}},
      {"count 0000 reads no run stream at all", Hex("00 00 80"), kExpandDone, {}},
      {"the first example", Hex("00 10 03 AA FE 11 22 00 02 00 03 05"), kExpandDone,
       Hex("AA AA AA 11 22 05 05 05")},
      {"the second example", Hex("00 04 FC 41 00 05 42"), kExpandDone, Hex("41 00 00 00 00 00 42")},
      {"count 1536 accepted", Concat({Hex("15 36"), Literals(alternating)}), kExpandDone,
       Repeat(Hex("41 00"), 512)},
      {"count 1537 refused",
       Concat({Hex("15 37"), Literals(alternating), Hex("01 41")}),
       kExpandCountOutOfRange,
       {}},
      {"count 9999 refused", Hex("99 99 7F 41"), kExpandCountOutOfRange, {}},
      {"a high half above 9 is no count", Hex("0A 00 7F 41"), kExpandCountOutOfRange, {}},
      {"a low half above 9 is no count", Hex("00 0A 7F 41"), kExpandCountOutOfRange, {}},
      {"zero run ending exactly at byte 1024",
       Concat({Hex("00 10"), Literals(ZeroRunsTo(4))}),
       kExpandDone,
       {}},
      {"zero run ending one past byte 1024",
       Concat({Hex("00 10"), Literals(ZeroRunsTo(5))}),
       kExpandImageOverflow,
       {}},
      {"a non-zero byte after 1024 bytes",
       Concat({Hex("00 11"), Literals(Concat({ZeroRunsTo(4), Hex("41")}))}),
       kExpandImageOverflow,
       {}},
      {"zero run of length 0 after a full image",
       Concat({Hex("00 12"), Literals(Concat({ZeroRunsTo(4), Hex("00 00")}))}),
       kExpandDone,
       {}},
      {"the last run may go past count", Hex("00 03 7F 41"), kExpandDone, Hex("41 41 41 00")},
      // 1,021 bytes, then a zero at count - 1: its length, at position count,
      // decides whether the image overflows.
      {"a zero at count-1 takes its length from position count",
       Concat({Hex("00 10"), Literals(Concat({Repeat(Hex("00 FF"), 4), Hex("41 00 04")}))}),
       kExpandImageOverflow,
       {}},
      {"a zero at count-1 with a length that fits",
       Concat({Hex("00 10"), Literals(Concat({Repeat(Hex("00 FF"), 4), Hex("41 00 03")}))}), kExpandDone,
       Concat({Bytes(1020, 0), Hex("41")})},
      {"a zero at count-1 with nothing produced after it has length 0",
       Concat({Hex("00 10"), Literals(Concat({Repeat(Hex("00 FF"), 4), Hex("41 00")}))}), kExpandDone,
       Concat({Bytes(1020, 0), Hex("41")})},
      {"control byte 0 is skipped", Hex("00 02 00 00 00 02 41"), kExpandDone, Hex("41 41")},
      {"control byte -128 copies 128 bytes", Concat({Hex("01 28 80"), Repeat(Hex("42"), 128)}), kExpandDone,
       Repeat(Hex("42"), 128)},
      {"run stream ends before count bytes", Hex("00 10 03 AA"), kExpandInputEnded, {}},
      {"run stream ends inside a repeat", Hex("00 10 03"), kExpandInputEnded, {}},
      {"run stream ends inside a literal", Hex("00 10 FC 41 42"), kExpandInputEnded, {}},
      {"-128 with fewer than 128 bytes left",
       Concat({Hex("01 28 80"), Repeat(Hex("42"), 127)}),
       kExpandInputEnded,
       {}},
      {"no count at all", Hex("00"), kExpandInputEnded, {}},
  };
}

TEST(QuilloExpandSignature, Table) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    BandImage bands;
    // The filler makes a byte that the decoder failed to clear show up, since the expected image
    // is zero after its prefix.
    bands.fill(0xEE);
    Intermediate intermediate;
    intermediate.fill(0xEE);  // stage 1 must start from zeros itself
    // A fatal failure here leaves the whole test, so the cases after the failing one do not run.
    ASSERT_EQ(ExpandSignature(c.compressed, bands, intermediate), c.result);
    // The count has to be checked before the band image is cleared, or the filler would be gone by
    // now.
    if (c.result == kExpandCountOutOfRange) {
      EXPECT_EQ(bands[0], 0xEE) << "a refused count leaves the band image as it was";
    }
    // For the other failures only the result is compared; what the band image holds then is left
    // open.
    if (c.result != kExpandDone) continue;
    Bytes expected = c.band_prefix;
    // An empty prefix therefore stands for an image of 1,024 zeros.
    expected.resize(kImageBytes, 0);
    EXPECT_EQ(test::BandBytes(bands), expected);
  }
}

// The decoder never reads past the span it is given: the same stream cut at
// every length either decodes the same or reports that its input ended.
TEST(QuilloExpandSignature, CutStreamsEndCleanly) {
  // The last pair, 03 05, supplies intermediate bytes 8 to 10 of the 10 that the count asks for.
  // Every shorter cut is therefore incomplete: lengths 0 and 1 lack the count, and length 11 ends
  // between the control byte and its value.
  const Bytes full = Hex("00 10 03 AA FE 11 22 00 02 00 03 05");
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
    BandImage bands;
    Intermediate intermediate;
    EXPECT_EQ(ExpandSignature(cut, bands, intermediate), kExpandInputEnded);
  }
}

TEST(QuilloExpandSignature, CountDigits) {
  const struct {
    std::uint8_t high, low;
    int result;
    unsigned count;
  } cases[] = {{0x10, 0x24, kExpandDone, 1024},         {0x00, 0x00, kExpandDone, 0},
               {0x15, 0x36, kExpandDone, 1536},         {0x00, 0x09, kExpandDone, 9},
               {0x15, 0x37, kExpandCountOutOfRange, 0}, {0x00, 0x1F, kExpandCountOutOfRange, 0},
               {0xF0, 0x00, kExpandCountOutOfRange, 0}};
  for (const auto& c : cases) {
    unsigned count = 77;
    EXPECT_EQ(ReadCompressedCount(c.high, c.low, count), c.result);
    if (c.result == kExpandDone) {
      EXPECT_EQ(count, c.count);
    }
  }
}

}  // namespace
}  // namespace quillo

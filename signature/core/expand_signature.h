// Decompression of a compressed signature image into a band image.
//
// A compressed image is two bytes of count (four decimal digits in packed
// BCD) and a run stream. Stage 1 expands the run stream into an intermediate
// buffer until at least count bytes exist; stage 2 reads those count bytes,
// copying non-zero bytes and expanding each "00 n" pair into n zero bytes.
#pragma once

#include <cstdint>
#include <span>

#include "core/signature_types.h"

namespace quillo {

enum ExpandResult : int {
  kExpandDone = 0,
  kExpandCountOutOfRange = 1,  // above 1,536, or a half that is not a decimal digit
  kExpandImageOverflow = 2,    // stage 2 would write past the 1,024-byte band image
  kExpandInputEnded = 3,       // the run stream ran out before count bytes were produced
};

// The largest count a compressed image may give: 1,024 bytes of alternating
// ink and single zero bytes need exactly this many.
inline constexpr unsigned kMaxCompressedCount = 1536;

// Reads the count, or returns kExpandCountOutOfRange.
int ReadCompressedCount(std::uint8_t high, std::uint8_t low, unsigned& count);

// Expands `compressed` (read from its first byte, never past its end) into
// `bands`. Once the count is accepted `bands` is cleared, so every position
// stage 2 does not write holds 0; before that (kExpandCountOutOfRange, or an
// image too short to hold its count) it is left as it was.
// `intermediate` is scratch space.
int ExpandSignature(std::span<const std::uint8_t> compressed, BandImage& bands, Intermediate& intermediate);

}  // namespace quillo

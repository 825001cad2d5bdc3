#include "core/expand_signature.h"

#include <algorithm>
#include <cstring>

namespace quillo {
namespace {

// The longest single run: 127 repeats, or 128 copied bytes for a control
// byte of -128.
constexpr std::size_t kLongestRun = 128;

// Stage 1 stops as soon as count bytes exist, so it never produces more than
// count - 1 + one run; stage 2 may look at the byte at position count.
static_assert(kMaxCompressedCount - 1 + kLongestRun <= kIntermediateBytes);
static_assert(kMaxCompressedCount + 1 <= kIntermediateBytes);

// Stage 1: the run stream from offset 2 into `intermediate`.
int ExpandRuns(std::span<const std::uint8_t> compressed, unsigned count, Intermediate& intermediate) {
  std::size_t in = 2;
  std::size_t produced = 0;
  while (produced < count) {
    if (in >= compressed.size()) return kExpandInputEnded;
    const auto control = static_cast<std::int8_t>(compressed[in++]);
    if (control > 0) {
      // The next byte, `control` times.
      if (in >= compressed.size()) return kExpandInputEnded;
      const std::uint8_t value = compressed[in++];
      std::memset(intermediate.data() + produced, value, static_cast<std::size_t>(control));
      produced += static_cast<std::size_t>(control);
    } else if (control < 0) {
      // The next -control bytes as they are. -128 copies 128 bytes: the same
      // rule carried to the one value the terminals never send.
      const auto length = static_cast<std::size_t>(-static_cast<int>(control));
      if (compressed.size() - in < length) return kExpandInputEnded;
      std::memcpy(intermediate.data() + produced, compressed.data() + in, length);
      in += length;
      produced += length;
    }
    // A control byte of 0 produces nothing.
  }
  return kExpandDone;
}

// Stage 2: the first count intermediate bytes into the (cleared) band image.
int ExpandZeroRuns(const Intermediate& intermediate, unsigned count, BandImage& bands) {
  std::size_t at = 0;
  std::size_t out = 0;
  while (at < count) {
    const std::uint8_t value = intermediate[at];
    if (value != 0) {
      if (out >= bands.size()) return kExpandImageOverflow;
      bands[out++] = value;
      at += 1;
    } else {
      // A zero at count - 1 takes its length from position count, which is
      // inside the intermediate buffer (see the static_assert above).
      const std::size_t length = intermediate[at + 1];
      if (length > bands.size() - out) return kExpandImageOverflow;
      out += length;  // the band image was cleared: the zeros are already there
      at += 2;
    }
  }
  return kExpandDone;
}

}  // namespace

int ReadCompressedCount(std::uint8_t high, std::uint8_t low, unsigned& count) {
  const unsigned digits[4] = {static_cast<unsigned>(high >> 4), high & 0x0Fu, static_cast<unsigned>(low >> 4),
                              low & 0x0Fu};
  // A half above 9 is not a decimal digit, so it is no valid count; it is
  // refused like a count out of range.
  unsigned value = 0;
  for (const unsigned digit : digits) {
    if (digit > 9) return kExpandCountOutOfRange;
    value = value * 10 + digit;
  }
  if (value > kMaxCompressedCount) return kExpandCountOutOfRange;
  count = value;
  return kExpandDone;
}

int ExpandSignature(std::span<const std::uint8_t> compressed, BandImage& bands, Intermediate& intermediate) {
  // A compressed image too short to hold its count has ended early.
  if (compressed.size() < 2) return kExpandInputEnded;
  unsigned count = 0;
  if (ReadCompressedCount(compressed[0], compressed[1], count) != kExpandDone) {
    return kExpandCountOutOfRange;
  }
  bands.fill(0);
  intermediate.fill(0);
  if (const int result = ExpandRuns(compressed, count, intermediate); result != kExpandDone) {
    return result;
  }
  return ExpandZeroRuns(intermediate, count, bands);
}

}  // namespace quillo

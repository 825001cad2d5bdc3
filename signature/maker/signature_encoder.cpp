#include "maker/signature_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/bands_to_raster.h"
#include "core/des_block.h"
#include "core/expand_signature.h"
#include "core/sha1_digest.h"

namespace quillo::maker {
namespace {

// The control byte is signed: positive for a repeat, negative for literals. 127 is the largest
// length that fits with either sign.
constexpr std::size_t kMaxRun = 127;
// A repeat takes two bytes, so a pair gains nothing, and breaking a literal for it could cost
// another control byte.
constexpr std::size_t kMinRepeat = 3;

// `at` must lie inside `in`. The result is 1 to 127; a longer repeat is coded in several pieces.
std::size_t RepeatLength(std::span<const std::uint8_t> in, std::size_t at) {
  std::size_t n = 1;
  while (at + n < in.size() && n < kMaxRun && in[at + n] == in[at]) ++n;
  return n;
}

// Holds for 0 to 99 only: 47 becomes 0x47.
std::uint8_t Bcd(unsigned two_digits) {
  return static_cast<std::uint8_t>((two_digits / 10) << 4 | (two_digits % 10));
}

}  // namespace

// The worst case is zero and non-zero bytes in turn: 512 zeros at two bytes each and 512 single
// bytes make 1,536, the size of `out`. A blank image gives 0.
std::size_t EncodeZeroRuns(const BandImage& bands, std::span<std::uint8_t, 1536> out) {
  std::size_t end = bands.size();
  while (end > 0 && bands[end - 1] == 0) --end;
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < end) {
    if (bands[at] != 0) {
      out[written++] = bands[at++];
      continue;
    }
    // A run over 255 is split: 300 zeros before a non-zero byte become 00 FF 00 2D.
    std::size_t run = 0;
    while (at + run < end && bands[at + run] == 0 && run < 255) ++run;
    out[written++] = 0;
    out[written++] = static_cast<std::uint8_t>(run);
    at += run;
  }
  return written;
}

bool EncodeRunStream(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& written) {
  written = 0;
  std::size_t at = 0;
  while (at < in.size()) {
    const std::size_t repeat = RepeatLength(in, at);
    if (repeat >= kMinRepeat) {
      if (out.size() - written < 2) return false;
      out[written++] = static_cast<std::uint8_t>(repeat);
      out[written++] = in[at];
      at += repeat;
      continue;
    }
    // Literal bytes up to the next repeat worth its own run.
    std::size_t length = 0;
    while (at + length < in.size() && length < kMaxRun && RepeatLength(in, at + length) < kMinRepeat) {
      ++length;
    }
    if (out.size() - written < length + 1) return false;
    out[written++] = static_cast<std::uint8_t>(-static_cast<int>(length));
    std::memcpy(out.data() + written, in.data() + at, length);
    written += length;
    at += length;
  }
  return true;
}

bool CompressBands(const BandImage& bands, std::span<std::uint8_t> out, std::size_t& written) {
  std::array<std::uint8_t, 1536> intermediate{};
  const std::size_t count = EncodeZeroRuns(bands, intermediate);
  if (out.size() < 2) return false;
  out[0] = Bcd(static_cast<unsigned>(count / 100));
  out[1] = Bcd(static_cast<unsigned>(count % 100));
  std::size_t stream = 0;
  if (!EncodeRunStream(std::span<const std::uint8_t>(intermediate.data(), count), out.subspan(2), stream)) {
    return false;
  }
  written = 2 + stream;
  return true;
}

bool MakeSignatureRecord(const BandImage& bands, const RecordOptions& options, MadeRecord& record,
                         std::string& error) {
  record = MadeRecord{};
  if (options.form == kFormRaster && !options.key) {
    error = "form '2' is always enciphered: a key is needed";
    return false;
  }

  std::vector<std::uint8_t>& bytes = record.bytes;
  bytes.assign(kDataOffset, kPadByte);
  bytes[kFormOffset] = options.form;
  bytes[kCipherFlagOffset] = options.cipher_flag.value_or(options.key ? '1' : '0');

  const bool with_digest = options.digest == DigestChoice::kSha1 || options.digest == DigestChoice::kWrong ||
                           (options.digest == DigestChoice::kAuto && options.form != kFormRaster);
  if (with_digest) {
    Sha1Value digest;
    Sha1Digest(bands, digest);
    if (options.digest == DigestChoice::kWrong) digest[0] ^= 0x01;
    std::copy(digest.begin(), digest.end(), bytes.begin() + kDigestOffset);
  }

  if (options.form == kFormCompressed) {
    // A plain compressed image may run to the end of the work area; an
    // enciphered one must fit in the 1,024 bytes that are deciphered.
    const std::size_t room = options.key ? kDataFieldBytes : kPlainCompressedBytes;
    std::vector<std::uint8_t> compressed(room, 0);
    std::size_t size = 0;
    if (!CompressBands(bands, compressed, size)) {
      error = "the picture is too detailed to compress into " + std::to_string(room) + " bytes; use form '0'";
      return false;
    }
    record.compressed = true;
    record.compressed_bytes = size;
    (void)ReadCompressedCount(compressed[0], compressed[1], record.count);
    if (!options.key) compressed.resize(size);  // enciphered: padded with zeros
    bytes.insert(bytes.end(), compressed.begin(), compressed.end());
  } else if (options.form == kFormRaster) {
    Raster raster;
    BandsToRaster(bands, raster);
    bytes.insert(bytes.end(), raster.begin(), raster.end());
  } else {
    bytes.insert(bytes.end(), bands.begin(), bands.end());
  }

  if (options.key) {
    DesEcbInPlace(DesDirection::kEncipher,
                  std::span<std::uint8_t>(bytes.data() + kDataOffset, kDataFieldBytes), *options.key);
  }
  return true;
}

}  // namespace quillo::maker

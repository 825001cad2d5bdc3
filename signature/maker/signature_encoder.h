// The terminal's side of the record: compression into a count and a run
// stream, enciphering, the digest, and the record layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/signature_types.h"

namespace quillo::maker {

// Stage 2 in reverse: non-zero bytes as they are, each run of zero bytes as
// "00 n" (n up to 255). Trailing zeros are left out: the decoder's band
// image starts as zeros. Returns the count, at most 1,536.
std::size_t EncodeZeroRuns(const BandImage& bands, std::span<std::uint8_t, 1536> out);

// Stage 1 in reverse: repeats of three or more as "c b" (c 1..127), the rest
// as literals "-n b1 .. bn" (n 1..127). False when `out` is too small.
bool EncodeRunStream(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& written);

// A compressed image (BCD count, run stream) of `bands`. False when it does
// not fit in `out`.
bool CompressBands(const BandImage& bands, std::span<std::uint8_t> out, std::size_t& written);

enum class DigestChoice {
  kAuto,   // SHA-1 of the band image, but spaces for form '2'
  kSha1,   // SHA-1 of the band image, for every form
  kNone,   // 20 spaces
  kWrong,  // a digest that does not match
};

struct RecordOptions {
  std::uint8_t form = kFormCompressed;
  std::optional<DesKey> key;                // enciphers the data field
  std::optional<std::uint8_t> cipher_flag;  // default '1' with a key, '0' without
  DigestChoice digest = DigestChoice::kAuto;
};

struct MadeRecord {
  std::vector<std::uint8_t> bytes;
  bool compressed = false;
  unsigned count = 0;                // compressed forms: the count
  std::size_t compressed_bytes = 0;  // compressed forms: count bytes and run stream
};

// Form '1': compressed; plain records end with the run stream, enciphered
// ones are padded to 1,024 bytes. Form '2': the raster, enciphered. Any other
// form: the 1,024-byte band image. False with `error` when the picture does
// not fit the form, or form '2' has no key.
bool MakeSignatureRecord(const BandImage& bands, const RecordOptions& options, MadeRecord& record,
                         std::string& error);

}  // namespace quillo::maker

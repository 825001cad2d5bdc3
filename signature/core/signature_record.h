// Decoding one signature record in its work area: deciphering, decompression,
// the integrity check, in the order each form and cipher flag call for.
//
//   offset 0    form: '0' raw band image, '1' compressed, '2' ready raster
//   offset 1    cipher flag (signed: 0x31..0x7F enciphered)
//   offset 2    SHA-1 of the band image, or 20 spaces for none
//   offset 22   data field: 1,024 bytes, or a compressed image when plain
#pragma once

#include <cstdint>
#include <span>

#include "core/signature_host.h"
#include "core/signature_types.h"

namespace quillo {

enum class DecodeOutcome {
  kRasterReady,     // form '2': the raster is at kDataOffset of the work area
  kBandsReady,      // the band image is decoded and matches any digest
  kBadForm,         // a plain record of a form other than '0' and '1'
  kNoKey,           // enciphered, and no valid signature key is configured
  kExpandFailed,    // the compressed image did not decompress
  kDigestMismatch,  // the record carries a digest the band image does not match
};

// Everything one decoding works in. Nothing else is allocated.
struct SignatureWorkspace {
  WorkArea work;
  Intermediate intermediate;
  BandImage bands;
};

// Fills the work area with spaces and copies the record into it. False (work
// area untouched) when the record is longer than the work area.
bool LoadRecord(std::span<const std::uint8_t> record, WorkArea& work);

// Decodes the record held in `workspace.work`. Deciphering happens in place
// in the work area. The key is asked of `host` only for enciphered records.
DecodeOutcome DecodeSignatureRecord(SignatureWorkspace& workspace, ISignatureHost& host);

// The raster of a kRasterReady outcome.
inline std::span<const std::uint8_t, kImageBytes> RasterField(const WorkArea& work) {
  return std::span<const std::uint8_t, kImageBytes>(work.data() + kDataOffset, kImageBytes);
}

}  // namespace quillo

#include "core/signature_record.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "core/des_block.h"
#include "core/expand_signature.h"
#include "core/sha1_digest.h"

namespace quillo {
namespace {

bool DecipherDataField(WorkArea& work, ISignatureHost& host) {
  DesKey key{};
  if (!host.ReadSignatureKey(key)) return false;
  DesEcbInPlace(DesDirection::kDecipher, std::span<std::uint8_t>(work.data() + kDataOffset, kDataFieldBytes),
                key);
  OPENSSL_cleanse(key.data(), key.size());
  return true;
}

// One byte other than a space is enough to make the digest count as present.
bool CarriesDigest(const WorkArea& work) {
  const auto* field = work.data() + kDigestOffset;
  return std::any_of(field, field + kDigestBytes, [](std::uint8_t b) { return b != kPadByte; });
}

bool DigestMatches(const WorkArea& work, const BandImage& bands) {
  Sha1Value digest;
  Sha1Digest(bands, digest);
  return std::memcmp(digest.data(), work.data() + kDigestOffset, kDigestBytes) == 0;
}

}  // namespace

bool LoadRecord(std::span<const std::uint8_t> record, WorkArea& work) {
  if (record.size() > work.size()) return false;
  work.fill(kPadByte);
  if (!record.empty()) std::memcpy(work.data(), record.data(), record.size());
  return true;
}

DecodeOutcome DecodeSignatureRecord(SignatureWorkspace& workspace, ISignatureHost& host) {
  WorkArea& work = workspace.work;
  const std::uint8_t form = work[kFormOffset];

  // Form '2' is always enciphered and its deciphered bytes are the raster.
  if (form == kFormRaster) {
    return DecipherDataField(work, host) ? DecodeOutcome::kRasterReady : DecodeOutcome::kNoKey;
  }

  if (IsEncipheredFlag(work[kCipherFlagOffset])) {
    if (!DecipherDataField(work, host)) return DecodeOutcome::kNoKey;
    if (form == kFormCompressed) {
      // The deciphered 1,024 bytes are all the compressed image there is.
      const std::span<const std::uint8_t> compressed(work.data() + kDataOffset, kDataFieldBytes);
      if (ExpandSignature(compressed, workspace.bands, workspace.intermediate) != kExpandDone) {
        return DecodeOutcome::kExpandFailed;
      }
    } else {
      std::memcpy(workspace.bands.data(), work.data() + kDataOffset, kDataFieldBytes);
    }
  } else if (form == kFormCompressed) {
    // Plain: the compressed image runs to the end of the work area.
    const std::span<const std::uint8_t> compressed(work.data() + kDataOffset, kPlainCompressedBytes);
    if (ExpandSignature(compressed, workspace.bands, workspace.intermediate) != kExpandDone) {
      return DecodeOutcome::kExpandFailed;
    }
  } else if (form == kFormRaw) {
    std::memcpy(workspace.bands.data(), work.data() + kDataOffset, kDataFieldBytes);
  } else {
    return DecodeOutcome::kBadForm;
  }

  if (CarriesDigest(work) && !DigestMatches(work, workspace.bands)) {
    return DecodeOutcome::kDigestMismatch;
  }
  return DecodeOutcome::kBandsReady;
}

}  // namespace quillo

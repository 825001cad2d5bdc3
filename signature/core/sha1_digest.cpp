/*
 * Hashes a byte span in one OpenSSL call, straight into the caller's array.
 */
#include "core/sha1_digest.h"

#include <openssl/sha.h>

namespace quillo {

static_assert(SHA_DIGEST_LENGTH == kDigestBytes);

void Sha1Digest(std::span<const std::uint8_t> bytes, Sha1Value& digest) {
  SHA1(bytes.data(), bytes.size(), digest.data());
}

}  // namespace quillo

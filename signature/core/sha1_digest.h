// SHA-1 (FIPS 180-1), digest in the standard big-endian byte order.
#pragma once

#include <cstdint>
#include <span>

#include "core/signature_types.h"

namespace quillo {

void Sha1Digest(std::span<const std::uint8_t> bytes, Sha1Value& digest);

}  // namespace quillo

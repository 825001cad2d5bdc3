// The signature key: the DES key of every enciphered data field. There is no
// built-in key; it is read per call from the install folder's Quillo.ini,
// section [Signature], key Key, as 16 hexadecimal digits.
#pragma once

#include <string_view>

#include "core/signature_types.h"

namespace quillo {

inline constexpr char kSignatureSection[] = "Signature";
inline constexpr char kSignatureKeyName[] = "Key";
inline constexpr std::size_t kSignatureKeyDigits = 2 * kDesKeyBytes;

// Exactly 16 hexadecimal digits (either case), first byte first; anything
// else (fewer or more digits, other characters) is no key.
bool ParseSignatureKey(std::string_view text, DesKey& key);

}  // namespace quillo

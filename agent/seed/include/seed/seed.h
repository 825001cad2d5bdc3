// SEED-128 over whole messages: CBC chaining from an IV of 16 zero bytes and
// PKCS#7 padding, so that `openssl enc -seed-cbc` with the same key and a zero
// IV reads and writes the same bytes. The relay hands over a whole message and
// uses the length that comes back.
#pragma once

#include <cstdint>

namespace varnik {

inline constexpr int kSeedBlockSize = 16;
inline constexpr int kSeedKeySize = 16;

// Longest plaintext whose ciphertext length still fits an int.
inline constexpr int kSeedMaxPlainLength = 0x7FFFFFFF - kSeedBlockSize;

// Key schedule: round keys K(i,0), K(i,1) of rounds 1 to 16, in that order.
struct SeedRoundKey {
  std::uint32_t words[32];
};

// Ciphertext length of a plaintext of `length` bytes: padding always adds 1 to
// 16 bytes. -1 for a length the cipher does not take.
constexpr int SeedCipherLength(int length) {
  if (length < 0 || length > kSeedMaxPlainLength) return -1;
  return (length / kSeedBlockSize + 1) * kSeedBlockSize;
}

// Makes the key schedule of a 16-byte key.
void SeedEncRoundKey(SeedRoundKey& round_key, const std::uint8_t key[kSeedKeySize]);

// Wipes a key schedule that is no longer needed.
void SeedClearRoundKey(SeedRoundKey& round_key);

// Encrypts `length` bytes of `in` into `out` and returns the ciphertext length,
// SeedCipherLength(length). `in` and `out` may be the same buffer; otherwise
// they must not overlap. When the ciphertext would not fit `out_capacity`
// bytes, or an argument is invalid, returns -1 and writes nothing.
int SeedEncrypt(const std::uint8_t* in, std::uint8_t* out, int length, const SeedRoundKey& round_key,
                int out_capacity);

// Decrypts `length` bytes of ciphertext and returns the plaintext length.
// Exactly that many bytes are written to `out` (never more than length - 1),
// so `out` may be `in` itself. A length that is not a positive multiple of 16,
// or padding that is not valid PKCS#7, gives -1 and writes nothing.
int SeedDecrypt(const std::uint8_t* in, std::uint8_t* out, int length, const SeedRoundKey& round_key);

}  // namespace varnik

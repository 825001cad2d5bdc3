// The low-level DES calls are deprecated in OpenSSL 3 but still the only way
// to single DES without the legacy provider; this file is built with
// OPENSSL_SUPPRESS_DEPRECATED.
#include "core/des_block.h"

#include <openssl/crypto.h>
#include <openssl/des.h>

namespace quillo {
namespace {

// The terminals' keys do not carry odd parity, so the schedule is made
// without checking it (DES ignores those bits anyway).
void MakeSchedule(const DesKey& key, DES_key_schedule& schedule) {
  DES_cblock block;
  for (std::size_t i = 0; i < kDesKeyBytes; ++i) block[i] = key[i];
  DES_set_key_unchecked(&block, &schedule);
  OPENSSL_cleanse(block, sizeof block);
}

void RunBlock(DesDirection direction, const std::uint8_t* in, std::uint8_t* out, DES_key_schedule& schedule) {
  DES_cblock input;
  DES_cblock output;
  for (std::size_t i = 0; i < kDesBlockBytes; ++i) input[i] = in[i];
  DES_ecb_encrypt(&input, &output, &schedule,
                  direction == DesDirection::kEncipher ? DES_ENCRYPT : DES_DECRYPT);
  for (std::size_t i = 0; i < kDesBlockBytes; ++i) out[i] = output[i];
}

}  // namespace

void DesBlock(DesDirection direction, std::span<const std::uint8_t, kDesBlockBytes> in,
              std::span<std::uint8_t, kDesBlockBytes> out, const DesKey& key) {
  DES_key_schedule schedule;
  MakeSchedule(key, schedule);
  RunBlock(direction, in.data(), out.data(), schedule);
  OPENSSL_cleanse(&schedule, sizeof schedule);
}

void DesEcbInPlace(DesDirection direction, std::span<std::uint8_t> data, const DesKey& key) {
  DES_key_schedule schedule;
  MakeSchedule(key, schedule);
  for (std::size_t at = 0; at + kDesBlockBytes <= data.size(); at += kDesBlockBytes) {
    RunBlock(direction, data.data() + at, data.data() + at, schedule);
  }
  OPENSSL_cleanse(&schedule, sizeof schedule);
}

}  // namespace quillo

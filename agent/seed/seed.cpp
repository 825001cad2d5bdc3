// The low-level SEED_* calls are deprecated in OpenSSL 3 but, unlike EVP's
// SEED, need no legacy provider; this is the one file that uses them.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "seed/seed.h"

#include <openssl/crypto.h>
#include <openssl/seed.h>

#include <cstddef>
#include <cstring>

namespace varnik {
namespace {

static_assert(SEED_BLOCK_SIZE == kSeedBlockSize && SEED_KEY_LENGTH == kSeedKeySize);
// SEED_cbc_encrypt's last argument.
constexpr int kSeedEncryptDirection = 1;
constexpr int kSeedDecryptDirection = 0;

static_assert(sizeof(SEED_KEY_SCHEDULE::data) / sizeof(SEED_KEY_SCHEDULE::data[0]) == 32);

// OpenSSL's schedule may hold its words in longs; it is rebuilt from ours for
// each call and wiped when the call ends.
class Schedule {
 public:
  explicit Schedule(const SeedRoundKey& round_key) {
    for (int i = 0; i < 32; ++i) m_Schedule.data[i] = round_key.words[i];
  }
  ~Schedule() { OPENSSL_cleanse(&m_Schedule, sizeof m_Schedule); }
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;
  const SEED_KEY_SCHEDULE* get() const { return &m_Schedule; }

 private:
  SEED_KEY_SCHEDULE m_Schedule{};
};

// A block of plaintext or chaining state on the stack, wiped on the way out.
struct Block {
  unsigned char bytes[kSeedBlockSize]{};
  ~Block() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// The padding count of a decrypted last block, or 0 when it is not PKCS#7.
// Every byte is examined whatever the count, so the time taken does not tell
// where the padding went wrong.
unsigned PaddingCount(const unsigned char* last) {
  const unsigned count = last[kSeedBlockSize - 1];
  unsigned bad = (count == 0) | (count > kSeedBlockSize);
  for (unsigned i = 0; i < kSeedBlockSize; ++i) {
    const unsigned in_padding = (i + count >= kSeedBlockSize);
    bad |= in_padding & static_cast<unsigned>(last[i] != count);
  }
  return bad ? 0 : count;
}

}  // namespace

void SeedEncRoundKey(SeedRoundKey& round_key, const std::uint8_t key[kSeedKeySize]) {
  SEED_KEY_SCHEDULE schedule{};
  SEED_set_key(key, &schedule);
  for (int i = 0; i < 32; ++i) round_key.words[i] = static_cast<std::uint32_t>(schedule.data[i]);
  OPENSSL_cleanse(&schedule, sizeof schedule);
}

void SeedClearRoundKey(SeedRoundKey& round_key) { OPENSSL_cleanse(round_key.words, sizeof round_key.words); }

int SeedEncrypt(const std::uint8_t* in, std::uint8_t* out, int length, const SeedRoundKey& round_key,
                int out_capacity) {
  const int cipher_length = SeedCipherLength(length);
  if (cipher_length < 0 || out == nullptr || (length > 0 && in == nullptr)) return -1;
  if (out_capacity < cipher_length) return -1;

  const Schedule schedule(round_key);
  Block chain;  // the IV, then the last ciphertext block
  const int whole = length - length % kSeedBlockSize;
  if (whole > 0) {
    SEED_cbc_encrypt(in, out, static_cast<std::size_t>(whole), schedule.get(), chain.bytes,
                     kSeedEncryptDirection);
  }
  // The tail is read before its block is written, so in-place use is safe.
  Block last;
  const int tail = length - whole;
  if (tail > 0) std::memcpy(last.bytes, in + whole, static_cast<std::size_t>(tail));
  std::memset(last.bytes + tail, kSeedBlockSize - tail, static_cast<std::size_t>(kSeedBlockSize - tail));
  SEED_cbc_encrypt(last.bytes, out + whole, kSeedBlockSize, schedule.get(), chain.bytes,
                   kSeedEncryptDirection);
  return cipher_length;
}

int SeedDecrypt(const std::uint8_t* in, std::uint8_t* out, int length, const SeedRoundKey& round_key) {
  if (in == nullptr || out == nullptr || length <= 0 || length % kSeedBlockSize != 0) return -1;

  const Schedule schedule(round_key);
  // The last block first: its padding decides the result before anything is
  // written.
  const int last_offset = length - kSeedBlockSize;
  Block chain;
  if (last_offset > 0) std::memcpy(chain.bytes, in + last_offset - kSeedBlockSize, kSeedBlockSize);
  Block last;
  SEED_cbc_encrypt(in + last_offset, last.bytes, kSeedBlockSize, schedule.get(), chain.bytes,
                   kSeedDecryptDirection);
  const unsigned padding = PaddingCount(last.bytes);
  if (padding == 0) return -1;

  if (last_offset > 0) {
    Block iv;
    SEED_cbc_encrypt(in, out, static_cast<std::size_t>(last_offset), schedule.get(), iv.bytes,
                     kSeedDecryptDirection);
  }
  const int kept = kSeedBlockSize - static_cast<int>(padding);
  if (kept > 0) std::memcpy(out + last_offset, last.bytes, static_cast<std::size_t>(kept));
  return last_offset + kept;
}

}  // namespace varnik

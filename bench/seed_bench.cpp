// Throughput of the agent's SEED library against OpenSSL's EVP SEED-CBC
// (legacy provider) on the same data: encryption and decryption of a relay
// message (2,048 bytes) and of 64 KiB.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "seed/seed.h"

namespace {

// Shared by the library and the EVP runs, so both sides work under the same key.
const std::uint8_t kKey[16] = {0x4B, 0x33, 0x79, 0x2D, 0x30, 0x66, 0x2D, 0x31,
                               0x36, 0x2D, 0x62, 0x79, 0x74, 0x65, 0x73, 0x21};
// For the EVP runs; the library's calls take no IV argument.
const std::uint8_t kZeroIv[16] = {};

// Repeatable data without a random source: 7, 138, 13 and so on. As 131 is odd, the low byte
// passes through all 256 values before it repeats.
std::vector<std::uint8_t> Data(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return out;
}

void BM_LibraryEncrypt(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const auto plain = Data(static_cast<std::size_t>(length));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(varnik::SeedCipherLength(length)));
  varnik::SeedRoundKey round_key{};
  // The round keys are made once, outside the timed loop, so the figure is for the data alone. The
  // EVP runs set the key in each call.
  varnik::SeedEncRoundKey(round_key, kKey);
  for (auto _ : state) {
    // The result and the written memory are declared used, or the compiler could drop the work
    // being measured.
    benchmark::DoNotOptimize(
        varnik::SeedEncrypt(plain.data(), out.data(), length, round_key, static_cast<int>(out.size())));
    benchmark::ClobberMemory();
  }
  // Counts plaintext bytes, so any growth of the ciphertext does not raise the throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_LibraryDecrypt(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const auto plain = Data(static_cast<std::size_t>(length));
  std::vector<std::uint8_t> cipher(static_cast<std::size_t>(varnik::SeedCipherLength(length)));
  std::vector<std::uint8_t> out(cipher.size());
  varnik::SeedRoundKey round_key{};
  varnik::SeedEncRoundKey(round_key, kKey);
  // Made once before the loop; each iteration decrypts this same ciphertext into a separate
  // buffer, so the input stays intact.
  const int cipher_length =
      varnik::SeedEncrypt(plain.data(), cipher.data(), length, round_key, static_cast<int>(cipher.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnik::SeedDecrypt(cipher.data(), out.data(), cipher_length, round_key));
    benchmark::ClobberMemory();
  }
  // Counts the plaintext length again, not cipher_length, to keep the figure comparable with
  // encryption.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

// EVP with the context made once, as a server keeping its session would.
class Evp {
 public:
  Evp() {
    // Loading a provider explicitly turns off OpenSSL's automatic load of the default one, so both
    // are loaded by hand. SEED comes from the legacy provider.
    default_ = OSSL_PROVIDER_load(nullptr, "default");
    legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
    cipher_ = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
    ctx_ = EVP_CIPHER_CTX_new();
  }
  ~Evp() {
    // The context and the cipher go before the providers that implement them. Both free calls
    // accept null, so a half-built object can be destroyed too.
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
  }
  Evp(const Evp&) = delete;
  Evp& operator=(const Evp&) = delete;
  // A legacy provider that failed to load shows up here as a null cipher. Run needs this to be
  // true.
  bool ok() const { return cipher_ != nullptr && ctx_ != nullptr; }

  // Returns the bytes written, or -1 on failure. Padding is on by default, so when encrypting,
  // `out` needs room for up to 16 bytes more than the input: 2,048 bytes become 2,064.
  int Run(bool encrypt, const std::uint8_t* in, int length, std::uint8_t* out) {
    int written = 0;
    int last = 0;
    // Starting afresh with key and IV makes each call independent of the one before and lets one
    // context serve both directions.
    if (EVP_CipherInit_ex2(ctx_, cipher_, kKey, kZeroIv, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CipherUpdate(ctx_, out, &written, in, length) != 1 ||
        EVP_CipherFinal_ex(ctx_, out + written, &last) != 1) {
      return -1;
    }
    return written + last;
  }

 private:
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

void BM_EvpEncrypt(benchmark::State& state) {
  Evp evp;
  if (!evp.ok()) {
    state.SkipWithError("OpenSSL's legacy provider is not available");
    return;
  }
  const int length = static_cast<int>(state.range(0));
  const auto plain = Data(static_cast<std::size_t>(length));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length) + 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(evp.Run(true, plain.data(), length, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_EvpDecrypt(benchmark::State& state) {
  Evp evp;
  if (!evp.ok()) {
    state.SkipWithError("OpenSSL's legacy provider is not available");
    return;
  }
  const int length = static_cast<int>(state.range(0));
  const auto plain = Data(static_cast<std::size_t>(length));
  std::vector<std::uint8_t> cipher(static_cast<std::size_t>(length) + 16);
  std::vector<std::uint8_t> out(cipher.size());
  const int cipher_length = evp.Run(true, plain.data(), length, cipher.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(evp.Run(false, cipher.data(), cipher_length, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

BENCHMARK(BM_LibraryEncrypt)->Arg(2048)->Arg(65536);
BENCHMARK(BM_EvpEncrypt)->Arg(2048)->Arg(65536);
BENCHMARK(BM_LibraryDecrypt)->Arg(2048)->Arg(65536);
BENCHMARK(BM_EvpDecrypt)->Arg(2048)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();

/*
 * Runs SEED-CBC over whole messages with OpenSSL. Load has to succeed first; SetKeyFromGreeting
 * then sets the one key that both directions share, and Encrypt and Decrypt differ just in the
 * flag they give to Run. Each call starts a new context from the same IV, so no chaining state
 * passes between messages.
 */
#include "van_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace vansim {

VanCipher::~VanCipher() {
  OPENSSL_cleanse(key_, sizeof key_);
  // Goes before the unloads, since the cipher was fetched from a provider.
  EVP_CIPHER_free(cipher_);
  if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
  if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
}

bool VanCipher::Load() {
  // Loading one provider by hand stops the default one from loading by
  // itself, and TLS needs it.
  default_ = OSSL_PROVIDER_load(nullptr, "default");
  legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
  if (default_ == nullptr || legacy_ == nullptr) return false;
  cipher_ = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  return cipher_ != nullptr;
}

int VanCipher::SetKeyFromGreeting(const std::vector<std::uint8_t>& greeting) {
  OPENSSL_cleanse(key_, sizeof key_);
  int taken = 0;
  // Index 0 never enters the key. The wipe above pads a short one: 02 41 42 00 43 gives 41 42,
  // fourteen zeros and a return of 2.
  for (std::size_t i = 1; i < greeting.size() && taken < 16 && greeting[i] != 0; ++i) {
    key_[taken++] = greeting[i];
  }
  return taken;
}

bool VanCipher::Encrypt(const std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& cipher) const {
  return Run(true, plain, cipher);
}

bool VanCipher::Decrypt(const std::vector<std::uint8_t>& cipher, std::vector<std::uint8_t>& plain) const {
  return Run(false, cipher, plain);
}

bool VanCipher::Run(bool encrypt, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) const {
  out.clear();
  if (cipher_ == nullptr) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  static const unsigned char kZeroIv[16] = {};
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher_, key_, kZeroIv, encrypt ? 1 : 0, nullptr) != 1) {
    return false;
  }
  // Padding adds 1 to 16 bytes when encrypting: 16 in give 32 out, and so do 20.
  out.resize(in.size() + 16);
  int written = 0;
  int last = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(written + last));
  return true;
}

}  // namespace vansim

#include "van_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace vansim {

VanCipher::~VanCipher() {
  OPENSSL_cleanse(m_Key, sizeof m_Key);
  EVP_CIPHER_free(m_Cipher);
  if (m_Legacy != nullptr) OSSL_PROVIDER_unload(m_Legacy);
  if (m_Default != nullptr) OSSL_PROVIDER_unload(m_Default);
}

bool VanCipher::Load() {
  // Loading one provider by hand stops the default one from loading by
  // itself, and TLS needs it.
  m_Default = OSSL_PROVIDER_load(nullptr, "default");
  m_Legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  if (m_Default == nullptr || m_Legacy == nullptr) return false;
  m_Cipher = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  return m_Cipher != nullptr;
}

int VanCipher::SetKeyFromGreeting(const std::vector<std::uint8_t>& greeting) {
  OPENSSL_cleanse(m_Key, sizeof m_Key);
  int taken = 0;
  for (std::size_t i = 1; i < greeting.size() && taken < 16 && greeting[i] != 0; ++i) {
    m_Key[taken++] = greeting[i];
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
  if (m_Cipher == nullptr) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  static const unsigned char kZeroIv[16] = {};
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), m_Cipher, m_Key, kZeroIv, encrypt ? 1 : 0, nullptr) != 1) {
    return false;
  }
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

// The server's side of the SEED cipher, done with OpenSSL's EVP SEED-CBC from
// the legacy provider: an implementation independent of the agent's library.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <vector>

namespace vansim {

class VanCipher {
 public:
  VanCipher() = default;
  ~VanCipher();
  VanCipher(const VanCipher&) = delete;
  VanCipher& operator=(const VanCipher&) = delete;

  // Loads the legacy and default providers and fetches SEED-CBC. False when
  // the legacy provider is not available.
  bool Load();

  // Takes the session key from a greeting as the agent does: the bytes from
  // the second up to the first zero, at most 16, the rest zero. Returns how
  // many key bytes the greeting gave.
  int SetKeyFromGreeting(const std::vector<std::uint8_t>& greeting);

  bool Encrypt(const std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& cipher) const;
  // False on a length that is not whole blocks or on bad padding.
  bool Decrypt(const std::vector<std::uint8_t>& cipher, std::vector<std::uint8_t>& plain) const;

 private:
  bool Run(bool encrypt, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) const;

  EVP_CIPHER* m_Cipher = nullptr;
  OSSL_PROVIDER* m_Legacy = nullptr;
  OSSL_PROVIDER* m_Default = nullptr;
  std::uint8_t m_Key[16] = {};
};

}  // namespace vansim

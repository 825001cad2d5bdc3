// Helpers for the Quillo tests: records built byte by byte, a recording
// host, and a private install folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/des_block.h"
#include "core/sha1_digest.h"
#include "core/signature_host.h"
#include "core/signature_types.h"
#include "rurivo/shared.h"

namespace quillo::test {

using Bytes = std::vector<std::uint8_t>;

// "03 AA fe" -> {0x03, 0xAA, 0xFE}; blanks between bytes are optional.
inline Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

inline const DesKey kTestKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
inline constexpr char kTestKeyHex[] = "133457799BBCDFF1";

inline Sha1Value DigestOf(const BandImage& bands) {
  Sha1Value d;
  Sha1Digest(bands, d);
  return d;
}

// A record: form, cipher flag, digest field (20 spaces unless set), data.
struct RecordBuilder {
  std::uint8_t form = '0';
  std::uint8_t flag = '0';
  std::optional<Sha1Value> digest;
  Bytes data;

  RecordBuilder& Form(std::uint8_t f) {
    form = f;
    return *this;
  }
  RecordBuilder& Flag(std::uint8_t f) {
    flag = f;
    return *this;
  }
  RecordBuilder& Digest(const Sha1Value& d) {
    digest = d;
    return *this;
  }
  RecordBuilder& Data(Bytes d) {
    data = std::move(d);
    return *this;
  }
  // The first 1,024 data bytes enciphered under `key` (the field is padded
  // with zeros to 1,024 first).
  RecordBuilder& Encipher(const DesKey& key = kTestKey) {
    if (data.size() < kDataFieldBytes) data.resize(kDataFieldBytes, 0);
    DesEcbInPlace(DesDirection::kEncipher, std::span<std::uint8_t>(data.data(), kDataFieldBytes), key);
    return *this;
  }
  Bytes Build() const {
    Bytes r(kDataOffset, kPadByte);
    r[0] = form;
    r[1] = flag;
    if (digest) std::copy(digest->begin(), digest->end(), r.begin() + kDigestOffset);
    r.insert(r.end(), data.begin(), data.end());
    return r;
  }
};

inline Bytes BandBytes(const BandImage& b) { return Bytes(b.begin(), b.end()); }

// Records what GetBmp asks of its host.
class RecordingHost final : public ISignatureHost {
 public:
  std::optional<DesKey> key = kTestKey;
  platform::FileResult write_result = platform::FileResult::kOk;
  int key_reads = 0;
  int writes = 0;
  Bytes file;  // the last bytes handed over for the bitmap file

  bool ReadSignatureKey(DesKey& out) override {
    ++key_reads;
    if (!key) return false;
    out = *key;
    return true;
  }
  platform::FileResult ReplaceBitmapFile(const std::uint8_t* bytes, std::size_t count) override {
    ++writes;
    file.assign(bytes, bytes + count);
    return write_result;
  }
};

inline Bytes ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteTextFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh folder under the system's temporary folder, used as the install
// folder ($RURIVO_D1_DIR) while the object lives.
class TempInstallFolder {
 public:
  TempInstallFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    ::setenv(rurivo::kInstallFolderEnv, root_.c_str(), 1);
  }
  ~TempInstallFolder() {
    ::unsetenv(rurivo::kInstallFolderEnv);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempInstallFolder(const TempInstallFolder&) = delete;
  TempInstallFolder& operator=(const TempInstallFolder&) = delete;

  const std::filesystem::path& Path() const { return root_; }
  std::filesystem::path Bitmap() const { return root_ / rurivo::kSignatureBitmapFileName; }
  void WriteKey(std::string_view value) const {
    WriteTextFile(root_ / rurivo::kSignatureConfigFileName,
                  "[Signature]\r\nKey=" + std::string(value) + "\r\n");
  }
  // Points $RURIVO_D1_DIR at a folder that does not exist.
  void PointAtMissingFolder() const { ::setenv(rurivo::kInstallFolderEnv, (root_ / "missing").c_str(), 1); }

 private:
  std::filesystem::path root_;
};

}  // namespace quillo::test

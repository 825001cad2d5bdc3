// Quillo.dll against the Linux libquillo.so: the same signature records
// (plain and enciphered, raw and compressed, with and without a digest, and
// refused ones) given to both; the 32- and 64-bit DLL is called through
// GetProcAddress as a stdcall function by a small Windows program. Both
// must give the same results and write the same SignBmp.bmp byte for byte.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <dlfcn.h>
#include <openssl/des.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "wine_system.h"

namespace wine_tests {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// The installation's signature key, in both install folders' Quillo.ini.
constexpr unsigned char kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
constexpr char kKeyIni[] = "[Signature]\r\nKey=133457799BBCDFF1\r\n";

Bytes Bands() {
  Bytes bands(1024, '\0');
  for (std::size_t i = 0; i < bands.size(); ++i) bands[i] = static_cast<char>((i * 37 + i / 128) & 0xFF);
  return bands;
}

Bytes Digest(const Bytes& bands) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bands.data()), bands.size(), digest);
  return Bytes(reinterpret_cast<const char*>(digest), sizeof digest);
}

Bytes Encipher(const Bytes& data) {
  DES_cblock key;
  std::memcpy(key, kKey, sizeof key);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  Bytes out(data.size(), '\0');
  for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
    DES_cblock in;
    DES_cblock enciphered;
    std::memcpy(in, data.data() + at, sizeof in);
    DES_ecb_encrypt(&in, &enciphered, &schedule, DES_ENCRYPT);
    std::memcpy(&out[at], enciphered, sizeof enciphered);
  }
  return out;
}

Bytes Record(char form, char flag, const Bytes& digest, const Bytes& data) {
  return Bytes(1, form) + Bytes(1, flag) + digest + data;
}

// A compressed image of the band image "AA x 1016, 55 x 8": runs of 127.
Bytes Compressed() {
  Bytes image = "\x10\x24";
  for (int i = 0; i < 8; ++i) image += "\x7F\xAA";
  image += "\x08\x55";
  return image;
}

std::vector<Bytes> Records() {
  const Bytes bands = Bands();
  const Bytes blank(20, ' ');
  Bytes compressed_bands(1016, '\xAA');
  compressed_bands += Bytes(8, '\x55');
  Bytes compressed_field = Compressed();
  compressed_field.resize(1024, '\0');
  Bytes raster(1024, '\0');
  for (std::size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<char>(0xFF - (i & 0x7F));
  return {
      Record('0', '0', blank, bands),                            // raw, no digest
      Record('0', '0', Digest(bands), bands),                    // raw, its digest
      Record('0', '0', Bytes(20, 'x'), bands),                   // a digest that does not match: -1
      Record('3', '0', blank, bands),                            // no such plain form: -2
      Record('1', '0', Digest(compressed_bands), Compressed()),  // compressed
      Record('1', '1', blank, Encipher(compressed_field)),       // compressed, enciphered
      Record('0', '1', Digest(bands), Encipher(bands)),          // raw, enciphered
      Record('2', '1', blank, Encipher(raster)),                 // a ready raster, enciphered
      Record('0', '0', blank, bands.substr(0, 500)),             // short: blanks behind it
      Record('1', '0', blank, "\x15\x37\x01\x00"),               // a count over 1,536: -2
      Bytes(),                                                   // empty: -2
      Record('0', '0', blank, bands) + Bytes(200, '\0'),         // 1,246 bytes, over 1,198: -2
  };
}

struct Outcome {
  int result = 0;
  Bytes bitmap;  // after a result of 1
};

class QuilloDll : public WineSystem {};

TEST_P(QuilloDll, GetBmpGivesTheLinuxLibrarysResultsAndBitmapsThroughStdcall) {
  const std::vector<Bytes> records = Records();

  // The Linux library, in a folder of its own.
  const std::string linux_folder = work_ + "/linux-install";
  fs::create_directories(linux_folder);
  WriteFile(linux_folder + "/Quillo.ini", kKeyIni);
  ASSERT_EQ(::setenv("RURIVO_D1_DIR", linux_folder.c_str(), 1), 0);
  void* library = ::dlopen(LinuxTool("signature/libquillo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using GetBmpFunction = std::int32_t (*)(std::uint32_t, const void*, std::int32_t, std::int32_t);
  const auto get_bmp = reinterpret_cast<GetBmpFunction>(::dlsym(library, "GetBmp"));
  ASSERT_NE(get_bmp, nullptr);
  std::vector<Outcome> expected;
  for (const Bytes& record : records) {
    std::error_code ignored;
    fs::remove(linux_folder + "/SignBmp.bmp", ignored);
    Outcome outcome;
    outcome.result = get_bmp(static_cast<std::uint32_t>(record.size()), record.data(), 0, 0);
    if (outcome.result == 1) outcome.bitmap = ReadFile(linux_folder + "/SignBmp.bmp");
    expected.push_back(outcome);
  }
  ::dlclose(library);
  ::unsetenv("RURIVO_D1_DIR");
  // The records cover every result.
  std::ostringstream results;
  for (const Outcome& o : expected) results << o.result << ' ';
  EXPECT_EQ(results.str(), "1 1 -1 -2 1 1 1 1 1 -2 -2 -2 ");

  // The DLL, on the install folder's CP949 path in the prefix.
  WriteFile(Install("Quillo.ini"), kKeyIni);
  const std::string records_folder = work_ + "/records";
  const std::string out_folder = work_ + "/bitmaps";
  fs::create_directories(records_folder);
  fs::create_directories(out_folder);
  std::vector<std::string> args = {"Z:" + WindowsProgram("signature/Quillo.dll"),
                                   WindowsInstall("SignBmp.bmp"), "Z:" + out_folder};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string file = records_folder + "/" + std::to_string(i) + ".rec";
    WriteFile(file, records[i]);
    args.push_back("Z:" + file);
  }
  for (std::string& arg : args) {
    for (char& c : arg) {
      if (c == '/') c = '\\';
    }
  }
  const RunResult called = Wine(Helper("getbmp_call.exe"), args, 60s);
  ASSERT_EQ(called.status, 0) << called.out << called.err;
  std::istringstream lines(called.out);
  std::string line;
  std::size_t seen = 0;
  while (std::getline(lines, line)) {
    int index = -1;
    int result = 0;
    long stack = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "record=%d result=%d stack=%ld", &index, &result, &stack), 3) << line;
    ASSERT_EQ(index, static_cast<int>(seen));
    EXPECT_EQ(result, expected[seen].result) << "record " << index;
    EXPECT_EQ(stack, 0) << "record " << index << ": GetBmp left its arguments on the stack (not stdcall)";
    if (result == 1) {
      const Bytes bitmap = ReadFile(out_folder + "/" + std::to_string(index) + ".bmp");
      EXPECT_EQ(bitmap.size(), 1086u) << "record " << index;
      EXPECT_TRUE(bitmap == expected[seen].bitmap) << "record " << index << ": the bitmaps differ";
    }
    ++seen;
  }
  EXPECT_EQ(seen, records.size()) << called.out;
}

INSTANTIATE_TEST_SUITE_P(Windows, QuilloDll, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

/*
 * Tests SEED in CBC mode with a zero IV and block padding against published vectors, against
 * itself and against the openssl command. Each test expands a 16-byte key into a round key, which
 * encryption and decryption then share. Random inputs come from fixed seeds, so a failure can be
 * repeated. The limit tests fill output buffers with a marker byte and count it afterwards, which
 * shows whether a refused call wrote anything.
 */
#include "seed/seed.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two digits per byte, so "5eba" gives 0x5e, 0xba. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes std::stoul throw.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes lower-case digits, as the vector table does, because the tests compare the hex as
// strings. `digits` has room for two digits and the NUL.
std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  char digits[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    out += digits;
  }
  return out;
}

// The distribution works on int because the standard does not allow it an 8-bit type. Its exact
// output may differ between standard libraries, so no test should expect particular bytes.
Bytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(byte(generator));
  return out;
}

// Only a pointer is passed on, without a length, so `key` must hold at least 16 bytes.
varnik::SeedRoundKey RoundKeyOf(const Bytes& key) {
  varnik::SeedRoundKey round_key{};
  varnik::SeedEncRoundKey(round_key, key.data());
  return round_key;
}

// Padding adds 1 to 16 bytes, so the result is the next multiple of 16 above the length. For
// example, 2031 is 126 blocks and 15 bytes and gives 127 blocks, 2032; 2032 is already whole and
// gains a block, 2048.
static_assert(varnik::SeedCipherLength(0) == 16);
static_assert(varnik::SeedCipherLength(15) == 16);
static_assert(varnik::SeedCipherLength(16) == 32);
static_assert(varnik::SeedCipherLength(2031) == 2032);
static_assert(varnik::SeedCipherLength(2032) == 2048);
static_assert(varnik::SeedCipherLength(-1) == -1);
// The largest accepted length still has a positive result, and one more byte is reported as -1.
static_assert(varnik::SeedCipherLength(varnik::kSeedMaxPlainLength) > 0);
static_assert(varnik::SeedCipherLength(varnik::kSeedMaxPlainLength + 1) == -1);

// RFC 4269, appendix B. With a zero IV the first CBC block is the block
// cipher's own output.
struct KnownAnswer {
  const char* key;
  const char* plain;
  const char* cipher;
};
constexpr KnownAnswer kKnownAnswers[] = {
    {"00000000000000000000000000000000", "000102030405060708090a0b0c0d0e0f",
     "5ebac6e0054e166819aff1cc6d346cdb"},
    {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "c11f22f20140505084483597e4370f43"},
    {"4706480851e61be85d74bfb3fd956185", "83a2f8a288641fb9a4e9a5cc2f131c7d",
     "ee54d13ebcae706d226bc3142cd40d4a"},
    {"28dbc3bc49ffd87dcfa509b11d422be7", "b41e6be2eba84a148e2eed84593c5ec7",
     "9b9b7bfcd1813cb95d0b3618f40f5122"},
};

TEST(SeedKnownAnswer, FirstBlockIsTheRfcCiphertext) {
  for (const auto& v : kKnownAnswers) {
    const auto round_key = RoundKeyOf(FromHex(v.key));
    const Bytes plain = FromHex(v.plain);
    std::array<std::uint8_t, 32> cipher{};
    // Sixteen bytes fill a block, so padding adds a second one and 32 bytes come out. Only the
    // first 16 can be compared with the RFC.
    ASSERT_EQ(varnik::SeedEncrypt(plain.data(), cipher.data(), 16, round_key, 32), 32) << v.key;
    EXPECT_EQ(ToHex(cipher.data(), 16), v.cipher) << "key " << v.key;

    std::array<std::uint8_t, 32> back{};
    ASSERT_EQ(varnik::SeedDecrypt(cipher.data(), back.data(), 32, round_key), 16);
    EXPECT_EQ(ToHex(back.data(), 16), v.plain);
  }
}

// SEED uses two 32-bit words per round, so these eight words cover the first four rounds. A round
// trip alone would not notice a wrong schedule, since both directions use the same one.
TEST(SeedKnownAnswer, RoundKeysOfTheZeroKeyMatchTheRfc) {
  const auto round_key = RoundKeyOf(Bytes(16, 0));
  constexpr std::uint32_t kFirstRounds[] = {0x7C8F8C7E, 0xC737A22C, 0xFF276CDB, 0xA7CA684A,
                                            0x2F9D01A1, 0x70049E41, 0xAE59B3C4, 0x4245E90C};
  for (std::size_t i = 0; i < std::size(kFirstRounds); ++i) {
    EXPECT_EQ(round_key.words[i], kFirstRounds[i]) << "word " << i;
  }
}

TEST(SeedRoundTrip, EveryLengthSeparateAndInPlace) {
  const auto round_key = RoundKeyOf(RandomBytes(16, 7));
  // The lengths lie on and beside block boundaries, where the size of the padding jumps between 1
  // and 16.
  for (int length : {0, 1, 2, 15, 16, 17, 31, 32, 33, 255, 1000, 2031, 2032, 2033, 2047, 2048}) {
    SCOPED_TRACE(length);
    const Bytes plain = RandomBytes(static_cast<std::size_t>(length), 100u + static_cast<unsigned>(length));
    const int expected_length = varnik::SeedCipherLength(length);

    // The eight extra bytes lie beyond the capacity passed in and must keep their 0xEE.
    Bytes cipher(static_cast<std::size_t>(expected_length) + 8, 0xEE);
    ASSERT_EQ(varnik::SeedEncrypt(plain.data(), cipher.data(), length, round_key, expected_length),
              expected_length);
    EXPECT_EQ(cipher[static_cast<std::size_t>(expected_length)], 0xEE) << "wrote past the ciphertext";

    // In place, in a buffer of the relay's kind: the same ciphertext.
    Bytes work(2064, 0);
    // The 2064 bytes are just enough for the longest case: 2048 plain bytes and a full padding
    // block.
    std::copy(plain.begin(), plain.end(), work.begin());
    ASSERT_EQ(varnik::SeedEncrypt(work.data(), work.data(), length, round_key, static_cast<int>(work.size())),
              expected_length);
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.begin() + expected_length, work.begin()));

    // Padding makes the ciphertext at least one byte longer than the plaintext, so back[length]
    // exists for each case. With length 15 it is back[15], the last byte.
    Bytes back(static_cast<std::size_t>(expected_length), 0xEE);
    ASSERT_EQ(varnik::SeedDecrypt(cipher.data(), back.data(), expected_length, round_key), length);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
    EXPECT_EQ(back[static_cast<std::size_t>(length)], 0xEE) << "padding written to the output";

    ASSERT_EQ(varnik::SeedDecrypt(work.data(), work.data(), expected_length, round_key), length);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), work.begin()));
  }
}

// A wrong key usually leaves invalid padding and returns -1, but the padding can look valid by
// chance. The test therefore rules out only the right length together with the right bytes.
TEST(SeedRoundTrip, WrongKeyDoesNotGiveThePlaintextBack) {
  const auto right = RoundKeyOf(RandomBytes(16, 1));
  const auto wrong = RoundKeyOf(RandomBytes(16, 2));
  const Bytes plain = RandomBytes(100, 3);
  Bytes cipher(112);
  ASSERT_EQ(varnik::SeedEncrypt(plain.data(), cipher.data(), 100, right, 112), 112);
  Bytes back(112);
  const int length = varnik::SeedDecrypt(cipher.data(), back.data(), 112, wrong);
  EXPECT_FALSE(length == 100 && std::equal(plain.begin(), plain.end(), back.begin()));
}

TEST(SeedEncryptLimits, CiphertextThatDoesNotFitIsRefusedUntouched) {
  const auto round_key = RoundKeyOf(RandomBytes(16, 9));
  struct Case {
    int length;
    int capacity;
    int expected;
  };
  // 2044 is what mode "E" has left after its four-digit prefix; a 2048-byte
  // message does not fit 2048 bytes once padded.
  constexpr Case kCases[] = {
      {0, 15, -1},        {0, 16, 16},        {15, 16, 16},     {16, 16, -1},
      {16, 32, 32},       {2028, 2044, 2032}, {2032, 2044, -1}, {2032, 2048, 2048},
      {2047, 2048, 2048}, {2048, 2048, -1},   {-1, 2048, -1},
  };
  // Capacity is measured against the padded length: 2028 bytes pad to 2032 and fit 2044, while
  // 2032 pad to 2048 and do not. Even an empty message needs 16.
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " capacity " << c.capacity);
    // At least one byte is allocated, so for lengths 0 and -1 the input pointer is not null and
    // cannot be what decides the result.
    const Bytes plain = RandomBytes(c.length > 0 ? static_cast<std::size_t>(c.length) : 1, 11);
    Bytes out(2100, 0xAB);
    EXPECT_EQ(varnik::SeedEncrypt(plain.data(), out.data(), c.length, round_key, c.capacity), c.expected);
    if (c.expected < 0) {
      EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size()));
    }
  }
  std::uint8_t out[16];
  // A null input is refused as soon as there is a byte to read, but accepted with length 0, where
  // the output is one block of padding.
  EXPECT_EQ(varnik::SeedEncrypt(nullptr, out, 1, round_key, 16), -1);
  EXPECT_EQ(varnik::SeedEncrypt(nullptr, out, 0, round_key, 16), 16);
  // Reads `out` as its input, which the call before has filled, so these two lines must stay in
  // this order.
  EXPECT_EQ(varnik::SeedEncrypt(out, nullptr, 1, round_key, 16), -1);
}

TEST(SeedDecryptLimits, BadLengthOrPaddingIsRefusedAndWritesNothing) {
  const auto round_key = RoundKeyOf(RandomBytes(16, 21));
  // 30 bytes: two blocks, the second ending in the padding 02 02.
  const Bytes plain = RandomBytes(30, 22);
  Bytes good(32);
  ASSERT_EQ(varnik::SeedEncrypt(plain.data(), good.data(), 30, round_key, 32), 32);

  // In CBC a byte of the first block turns the same byte of the second
  // plaintext block: XOR-ing it sets the padding to what the case wants.
  struct Case {
    const char* name;
    int length;
    int byte;             // index in the first block, -1: none
    std::uint8_t change;  // XOR-ed into that byte
  };
  // The last two plaintext bytes are 02 02. XOR with 0x02 ^ 0x11 turns the final 02 into 0x11, a
  // count of 17, and XOR with 0x02 makes it 0. Changing byte 14 by 0x01 gives 03 02, where the
  // count says 2 but the bytes differ. The change also garbles the first plaintext block, which
  // does not matter, as the padding is in the second.
  constexpr Case kCases[] = {
      {"empty", 0, -1, 0},
      {"negative", -16, -1, 0},
      {"not a whole block", 31, -1, 0},
      {"one byte short of two blocks", 17, -1, 0},
      {"padding count 0", 32, 15, 0x02},
      {"padding count 17", 32, 15, 0x02 ^ 0x11},
      {"padding count 255", 32, 15, 0x02 ^ 0xFF},
      {"padding bytes disagree", 32, 14, 0x01},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes cipher = good;
    if (c.byte >= 0) cipher[static_cast<std::size_t>(c.byte)] ^= c.change;
    Bytes out(64, 0xAB);
    EXPECT_EQ(varnik::SeedDecrypt(cipher.data(), out.data(), c.length, round_key), -1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), 64);

    const Bytes before = cipher;
    // In place, the output covers the ciphertext, so bad padding in the last block has to be
    // noticed before the first block is overwritten.
    EXPECT_EQ(varnik::SeedDecrypt(cipher.data(), cipher.data(), c.length, round_key), -1);
    EXPECT_EQ(cipher, before) << "in-place refusal changed the buffer";
  }
  // A padding count of 16 is a whole padding block and is valid.
  Bytes block_pad(48);
  ASSERT_EQ(varnik::SeedEncrypt(plain.data(), block_pad.data(), 32, round_key, 48), 48);
  Bytes out(48);
  EXPECT_EQ(varnik::SeedDecrypt(block_pad.data(), out.data(), 48, round_key), 32);

  // The other arguments are usable, so the null pointer alone causes each refusal.
  EXPECT_EQ(varnik::SeedDecrypt(nullptr, out.data(), 32, round_key), -1);
  EXPECT_EQ(varnik::SeedDecrypt(good.data(), nullptr, 32, round_key), -1);
}

TEST(SeedRoundKey, ClearWipesTheSchedule) {
  auto round_key = RoundKeyOf(RandomBytes(16, 5));
  varnik::SeedClearRoundKey(round_key);
  for (auto word : round_key.words) EXPECT_EQ(word, 0u);
}

// The openssl command is an independent implementation of the same mode.
class SeedAgainstOpensslCommand : public testing::Test {
 protected:
  void SetUp() override {
    // A missing command fails the test, whereas a missing legacy provider only skips it.
    ASSERT_EQ(std::system("openssl version >/dev/null 2>&1"), 0) << "the openssl command is missing";
    if (std::system("openssl list -providers -provider legacy >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "OpenSSL's legacy provider (SEED) is not available";
    }
    char pattern[] = "/tmp/seed_test.XXXXXX";
    // mkdtemp replaces the X's in the array itself, so `pattern` must be writable. dir_ is set
    // only after success, and while it is empty TearDown deletes nothing.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Runs openssl enc on the file `in` into `out`; true when it succeeded.
  bool Enc(bool decrypt, const Bytes& key, const std::filesystem::path& in,
           const std::filesystem::path& out) const {
    // With -K the key is used directly, so no salt header precedes the ciphertext and the files
    // can be compared byte for byte. The 32 zero digits are the 16-byte zero IV. Naming a provider
    // stops openssl from loading the default one by itself, so both are listed.
    const std::string command = std::string("openssl enc -seed-cbc ") + (decrypt ? "-d " : "-e ") + "-K " +
                                ToHex(key.data(), key.size()) + " -iv " + std::string(32, '0') +
                                " -provider legacy -provider default -in " + in.string() + " -out " +
                                out.string() + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }

  // The stream closes on return, which flushes the file before a command opens it.
  static void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as empty, just like an empty plaintext, so callers must
  // first check that Enc succeeded.
  static Bytes Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

TEST_F(SeedAgainstOpensslCommand, BothWays) {
  const Bytes key = RandomBytes(16, 31);
  const auto round_key = RoundKeyOf(key);
  for (int length : {0, 1, 15, 16, 17, 100, 2031, 2032, 2048}) {
    SCOPED_TRACE(length);
    const Bytes plain = RandomBytes(static_cast<std::size_t>(length), 200u + static_cast<unsigned>(length));

    // Ours encrypts, openssl decrypts.
    Bytes cipher(static_cast<std::size_t>(varnik::SeedCipherLength(length)));
    ASSERT_EQ(
        varnik::SeedEncrypt(plain.data(), cipher.data(), length, round_key, static_cast<int>(cipher.size())),
        static_cast<int>(cipher.size()));
    Write(dir_ / "ours.bin", cipher);
    ASSERT_TRUE(Enc(true, key, dir_ / "ours.bin", dir_ / "theirs-plain.bin"));
    EXPECT_EQ(Read(dir_ / "theirs-plain.bin"), plain);

    // openssl encrypts, ours decrypts; the ciphertexts must agree too.
    Write(dir_ / "plain.bin", plain);
    ASSERT_TRUE(Enc(false, key, dir_ / "plain.bin", dir_ / "theirs.bin"));
    Bytes theirs = Read(dir_ / "theirs.bin");
    // Has to come before the decryption below, which works in place and overwrites `theirs`.
    EXPECT_EQ(theirs, cipher);
    const int back =
        varnik::SeedDecrypt(theirs.data(), theirs.data(), static_cast<int>(theirs.size()), round_key);
    ASSERT_EQ(back, length);
    // `theirs` keeps its ciphertext size after decryption, so only its first `length` bytes are
    // compared.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), theirs.begin()));
  }
}

}  // namespace

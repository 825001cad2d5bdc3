#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "texts/varnik_texts.h"

namespace {

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The text table is compiled into CP949: these are the bytes Windows holds
// for the single-instance mutex's name.
TEST(TextTable, MutexNameIsCp949) {
  EXPECT_EQ(Hex(varnik::text::kMutexName), "C7C1B7CEB1D7B7A520BDC7C7E0C1DF20B0A8BDC32E2E");
}

TEST(TextTable, RegistryKeyKeepsItsBackslashes) {
  std::string utf8;
  ASSERT_TRUE(platform::Cp949ToUtf8(varnik::text::kRegistryKeyPath, utf8));
  EXPECT_EQ(utf8,
            "SOFTWARE\\\xEB\xA3\xA8\xEB\xAA\xA8\xEC\xA0\x95\xEB\xB3\xB4\xED\x86\xB5"
            "\xEC\x8B\xA0(\xEC\xA3\xBC)\\RuriVO_D1");
}

TEST(TextCodec, RoundTripsKoreanText) {
  const std::string utf8 = "\xED\x94\x84\xEB\xA1\x9C\xEA\xB7\xB8\xEB\x9E\xA8 OK";  // "프로그램 OK"
  std::string cp949;
  ASSERT_TRUE(platform::Utf8ToCp949(utf8, cp949));
  EXPECT_EQ(Hex(cp949), "C7C1B7CEB1D7B7A5204F4B");
  std::string back;
  ASSERT_TRUE(platform::Cp949ToUtf8(cp949, back));
  EXPECT_EQ(back, utf8);
}

// Unified Hangul Code: a syllable outside KS X 1001 (here U+AC02 "갂")
// exists in CP949 but not in EUC-KR; IBM-949 decoders get it wrong.
TEST(TextCodec, UsesUnifiedHangulCode) {
  std::string cp949;
  ASSERT_TRUE(platform::Utf8ToCp949("\xEA\xB0\x82", cp949));
  EXPECT_EQ(Hex(cp949), "8141");
}

TEST(TextCodec, StrictConversionRefusesBadInput) {
  std::string out;
  EXPECT_FALSE(platform::Cp949ToUtf8("\xC7", out));              // lead byte cut off
  EXPECT_FALSE(platform::Utf8ToCp949("\xF0\x9F\x98\x80", out));  // emoji: not in CP949
  EXPECT_FALSE(platform::Utf8ToCp949("\xFF", out));              // not UTF-8
}

TEST(TextCodec, LenientConversionReplacesBadBytes) {
  EXPECT_EQ(platform::Cp949ToUtf8(std::string_view("A\xFF"
                                                   "B",
                                                   3)),
            "A\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(platform::Utf8ToCp949("A\xF0\x9F\x98\x80"
                                  "B"),
            "A?B")
      << "one '?' for the one character CP949 cannot hold, not one per UTF-8 byte";
  EXPECT_EQ(platform::Cp949ToUtf8(std::string_view("\0x", 2)), std::string("\0x", 2));
}

}  // namespace

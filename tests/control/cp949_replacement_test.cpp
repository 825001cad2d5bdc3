// The lenient UTF-8 to CP949 conversion every text path of the control
// uses: a character CP949 cannot hold becomes one '?', whatever its UTF-8
// length, so a request's length field still counts its characters; a byte
// that is no character becomes one '?' of its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_codec.h"

namespace tarvox_test {
namespace {

struct ReplacementCase {
  const char* name;
  std::string utf8;
  std::string cp949;
};

class Cp949Replacement : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(Cp949Replacement, OneQuestionMarkPerCharacter) {
  EXPECT_EQ(platform::Utf8ToCp949(GetParam().utf8), GetParam().cp949);
}

INSTANTIATE_TEST_SUITE_P(Texts, Cp949Replacement,
                         ::testing::Values(
                             // U+00E9 (two bytes) is not in CP949.
                             ReplacementCase{"TwoByteCharacter",
                                             "I\xc3\xa9"
                                             "A",
                                             "I?A"},
                             // U+0E01 (three bytes, Thai) is not in CP949.
                             ReplacementCase{"ThreeByteCharacter", "x\xe0\xb8\x81y", "x?y"},
                             // U+1F600 (four bytes) is not in CP949.
                             ReplacementCase{"FourByteCharacter", "\xf0\x9f\x98\x80Z", "?Z"},
                             ReplacementCase{"TwoInARow", "\xc3\xa9\xc3\xa8", "??"},
                             // Hangul passes as two CP949 bytes.
                             ReplacementCase{"HangulKept", "\xea\xb0\x80\xc3\xa9", "\xb0\xa1?"},
                             // A lone continuation byte and a lead byte cut short are no
                             // characters: one '?' each, the next character kept.
                             ReplacementCase{"LoneContinuationByte",
                                             "a\x80"
                                             "b",
                                             "a?b"},
                             ReplacementCase{"CutShortAtTheEnd", "a\xe0\xb8", "a??"},
                             ReplacementCase{"LeadWithoutItsContinuation",
                                             "\xe0"
                                             "AB",
                                             "?AB"}),
                         [](const ::testing::TestParamInfo<ReplacementCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace tarvox_test

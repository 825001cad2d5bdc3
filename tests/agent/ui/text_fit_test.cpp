#include "ui/text_fit.h"

#include <gtest/gtest.h>

#include <string>

#include "ui_expected_texts.h"

namespace {

using varnik::Cp949Fit;
using varnik::FixedText;

TEST(Cp949Fit, NeverEndsInsideATwoByteCharacter) {
  const std::string korean = ui_expected::kMenuExit;  // two characters, four bytes
  ASSERT_EQ(korean.size(), 4u);
  EXPECT_EQ(Cp949Fit(korean, 4), 4u);
  EXPECT_EQ(Cp949Fit(korean, 3), 2u);
  EXPECT_EQ(Cp949Fit(korean, 1), 0u);
  EXPECT_EQ(Cp949Fit("A" + korean, 2), 1u);
  EXPECT_EQ(Cp949Fit("A" + korean, 3), 3u);
  EXPECT_EQ(Cp949Fit("plain", 3), 3u);
  EXPECT_EQ(Cp949Fit("plain", 99), 5u);
}

TEST(Cp949Fit, ALoneLeadByteAtTheEndCountsAsOneByte) {
  const std::string text = std::string("AB") + '\xB0';
  EXPECT_EQ(Cp949Fit(text, 3), 3u);
}

TEST(FixedText, CutsAtTheBufferAndSaysSo) {
  FixedText<8> text;
  text.Append("12345");
  EXPECT_FALSE(text.cut());
  text.Append(ui_expected::kMenuExit);  // 4 bytes, 2 fit
  EXPECT_TRUE(text.cut());
  EXPECT_EQ(text.size(), 7u);
  EXPECT_EQ(text.view().substr(0, 5), "12345");
  text.Append("x");
  EXPECT_EQ(text.size(), 7u);
  EXPECT_EQ(text.c_str()[7], '\0');
}

TEST(FixedText, ReplacesThePlaceholder) {
  FixedText<32> text;
  text.AppendFormatted("port [%s] ok", "COM3");
  EXPECT_EQ(text.view(), "port [COM3] ok");
  FixedText<32> plain;
  plain.AppendFormatted("no placeholder", "COM3");
  EXPECT_EQ(plain.view(), "no placeholder");
}

TEST(TrimTrailingBlanks, KeepsLeadingOnes) {
  EXPECT_EQ(varnik::TrimTrailingBlanks(" a b  \t "), " a b");
  EXPECT_EQ(varnik::TrimTrailingBlanks("    "), "");
}

}  // namespace

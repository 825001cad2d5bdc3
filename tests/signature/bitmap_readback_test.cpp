// The bitmap GetBmp writes, read by decoders that are not ours: Python's PIL
// and ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "core/get_bmp.h"
#include "core/platform_host.h"
#include "maker/picture.h"
#include "maker/signature_encoder.h"
#include "quillo_test_support.h"

namespace quillo {
namespace {

// Runs a command and returns what it printed; the exit status goes to `status`.
std::string Capture(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

// Prints the mode and size, then one line per row, '#' for black and '.'
// for white, from the top row down.
constexpr char kPilScript[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.mode, im.size[0], im.size[1])
grey = im.convert("L")
for y in range(im.size[1]):
    print("".join("#" if grey.getpixel((x, y)) < 128 else "." for x in range(im.size[0])))
)";

std::string ExpectedRows(const maker::Picture& picture) {
  std::string rows;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) rows += picture.At(x, y) ? '#' : '.';
    rows += '\n';
  }
  return rows;
}

class QuilloReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = folder_.Path() / "read_bitmap.py";
    test::WriteTextFile(script_, kPilScript);
  }

  // Writes `picture` through GetBmp in the given form, then reads it back.
  void WriteThroughGetBmp(const maker::Picture& picture, std::uint8_t form) {
    BandImage bands;
    maker::PictureToBands(picture, bands);
    maker::RecordOptions options;
    options.form = form;
    options.key = test::kTestKey;
    maker::MadeRecord made;
    std::string error;
    ASSERT_TRUE(maker::MakeSignatureRecord(bands, options, made, error)) << error;
    folder_.WriteKey(test::kTestKeyHex);
    InstallFolderHost host;
    ASSERT_EQ(RunGetBmp(static_cast<std::uint32_t>(made.bytes.size()), made.bytes.data(), host),
              kGetBmpWritten);
  }

  std::string Pil() {
    int status = -1;
    const std::string out =
        Capture("/usr/bin/python3 '" + script_.string() + "' '" + folder_.Bitmap().string() + "'", status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  test::TempInstallFolder folder_;
  std::filesystem::path script_;
};

TEST_F(QuilloReadback, PilSeesA128By64OneBitImageWithOurPixels) {
  std::mt19937 random(11);
  maker::Picture random_picture;
  for (auto& p : random_picture.ink) p = static_cast<std::uint8_t>(random() & 1);
  maker::Picture signature;
  ASSERT_TRUE(maker::DrawPattern("signature", signature));
  maker::Picture corner;
  ASSERT_TRUE(maker::DrawPattern("corner", corner));

  const struct {
    const char* name;
    const maker::Picture* picture;
    std::uint8_t form;
  } cases[] = {
      {"corner, raw", &corner, '0'},
      {"signature, compressed", &signature, '1'},
      {"random, raw enciphered", &random_picture, '0'},
      {"signature, form 2", &signature, '2'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteThroughGetBmp(*c.picture, c.form);
    EXPECT_EQ(Pil(), "BMP 1 128 64\n" + ExpectedRows(*c.picture));
  }
}

TEST_F(QuilloReadback, ImageMagickIdentifiesA128By64OneBitBmp) {
  maker::Picture signature;
  ASSERT_TRUE(maker::DrawPattern("signature", signature));
  WriteThroughGetBmp(signature, '1');
  int status = -1;
  const std::string out =
      Capture("identify -format '%m %w %h %z %k' '" + folder_.Bitmap().string() + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  // BMP3: the Windows bitmap with the 40-byte header.
  EXPECT_EQ(out, "BMP3 128 64 1 2");
}

}  // namespace
}  // namespace quillo

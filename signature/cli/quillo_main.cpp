// quillo: runs GetBmp on a record file, says what came of it, and can show
// the bitmap it wrote (--ascii) or copy it to a PNG (--png).
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/install_folder.h"
#include "platform/text_codec.h"
#include "quillo/quillo.h"
#include "rurivo/shared.h"

namespace {

constexpr std::size_t kWorkAreaBytes = 1198;  // GetBmp's limit
constexpr int kWidth = 128;
constexpr int kHeight = 64;
// 62 bytes before the pixels, then 64 rows of 16 bytes: 62 + 1024 = 1086.
constexpr std::size_t kBmpBytes = 1086;
// A 14-byte file header, a 40-byte info header and two palette entries of 4 bytes.
constexpr std::size_t kPixelOffset = 62;

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: quillo [--ascii] [--png OUT.png] RECORD\n"
               "  runs GetBmp on the signature record in RECORD, which writes SignBmp.bmp\n"
               "  into the install folder ($RURIVO_D1_DIR, else /opt/rurivo_d1)\n"
               "  --ascii        draw the signature in the terminal\n"
               "  --png OUT.png  also write a PNG copy of the bitmap\n");
}

// Returns the exit status for a wrong command line, so callers can return it directly. An
// unreadable record also ends with 2; a refused record or a failed output ends with 1.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "quillo: %s\n", message.c_str());
  PrintUsage(stderr);
  return 2;
}

const char* ResultInWords(std::int32_t result) {
  switch (result) {
    case 1: return "written";
    case -1: return "refused: the record's digest does not match its signature image";
    case -2:
      return "refused: a bad form, a compressed image that does not decompress, no valid "
             "key in Quillo.ini for an enciphered record, or longer than 1,198 bytes";
    case -3: return "failed: the bitmap file could not be created or written";
    default: return "unknown result";
  }
}

// Ink per pixel (row 0 at the top) from the bitmap GetBmp wrote, read back
// as any viewer would: header checked, rows bottom first, palette looked up.
bool ReadBitmap(const std::string& path, std::array<bool, kWidth * kHeight>& ink, std::string& error) {
  std::array<std::uint8_t, kBmpBytes + 1> file{};
  const long read = platform::ReadFilePrefix(path, file.data(), file.size());
  if (read != static_cast<long>(kBmpBytes)) {
    error = "cannot read back " + platform::Cp949ToUtf8(path);
    return false;
  }
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                      static_cast<std::uint32_t>(file[at + 3]) << 24);
  };
  if (file[0] != 'B' || file[1] != 'M' || u32(10) != kPixelOffset || u32(18) != kWidth ||
      u32(22) != kHeight || (file[28] | file[29] << 8) != 1) {
    error = "unexpected bitmap header in " + platform::Cp949ToUtf8(path);
    return false;
  }
  // A palette entry is ink when it is darker than middle grey.
  auto dark = [&](int entry) {
    const std::size_t at = 54 + 4 * static_cast<std::size_t>(entry);
    return file[at] + file[at + 1] + file[at + 2] < 3 * 128;
  };
  const bool ink_of[2] = {dark(0), dark(1)};
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = file.data() + kPixelOffset + 16 * static_cast<std::size_t>(kHeight - 1 - y);
    for (int x = 0; x < kWidth; ++x) {
      ink[static_cast<std::size_t>(y * kWidth + x)] = ink_of[(row[x / 8] >> (7 - x % 8)) & 1];
    }
  }
  return true;
}

// Two pixel rows per text line, framed.
void DrawAscii(const std::array<bool, kWidth * kHeight>& ink) {
  // Two frame characters, the newline and the NUL on top of the width.
  std::array<char, kWidth + 4> line{};
  line.fill('-');
  line[0] = '+';
  line[kWidth + 1] = '+';
  line[kWidth + 2] = '\n';
  line[kWidth + 3] = '\0';
  const std::array<char, kWidth + 4> edge = line;
  std::fputs(edge.data(), stdout);
  line[0] = '|';
  line[kWidth + 1] = '|';
  // Reads row y + 1 as well, so kHeight must stay even.
  for (int y = 0; y < kHeight; y += 2) {
    for (int x = 0; x < kWidth; ++x) {
      const bool top = ink[static_cast<std::size_t>(y * kWidth + x)];
      const bool bottom = ink[static_cast<std::size_t>((y + 1) * kWidth + x)];
      // Both pixels give '#', the upper alone '"', the lower alone ',' and neither a blank.
      line[static_cast<std::size_t>(x + 1)] = top ? (bottom ? '#' : '"') : (bottom ? ',' : ' ');
    }
    std::fputs(line.data(), stdout);
  }
  std::fputs(edge.data(), stdout);
}

bool WritePng(const std::string& path, const std::array<bool, kWidth * kHeight>& ink, std::string& error) {
  std::array<std::uint8_t, kWidth * kHeight> gray{};
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = ink[i] ? 0 : 255;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, gray.data(), 0, nullptr)) {
    error = std::string("PNG encoding failed: ") + image.message;
    return false;
  }
  std::vector<std::uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, gray.data(), 0, nullptr)) {
    error = std::string("PNG encoding failed: ") + image.message;
    return false;
  }
  if (platform::ReplaceFile(path, png.data(), size, platform::Durability::kVisible) !=
      platform::FileResult::kOk) {
    error = "cannot write " + platform::Cp949ToUtf8(path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool ascii = false;
  std::string png_path;
  std::string record_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--ascii") {
      ascii = true;
    } else if (arg == "--png") {
      if (i + 1 >= argc) return UsageError("--png needs a file name");
      png_path = platform::CommandLinePath(argv[++i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + std::string(arg));
    } else if (record_path.empty()) {
      record_path = platform::CommandLinePath(arg);
    } else {
      return UsageError("give one record file");
    }
  }
  if (record_path.empty()) return UsageError("give a record file");

  // One byte more than GetBmp takes, so that an over-long record reaches
  // GetBmp as one and is refused there.
  std::array<std::uint8_t, kWorkAreaBytes + 1> record{};
  const long length = platform::ReadFilePrefix(record_path, record.data(), record.size());
  if (length < 0) {
    std::fprintf(stderr, "quillo: cannot read %s\n", platform::Cp949ToUtf8(record_path).c_str());
    return 2;
  }

  const std::int32_t result = GetBmp(static_cast<std::uint32_t>(length), record.data(), 0, 0);
  const std::string bitmap = platform::JoinPath(platform::InstallFolder(), rurivo::kSignatureBitmapFileName);
  std::printf("GetBmp: %d, %s\n", result, ResultInWords(result));
  if (result == 1 || result == -3) {
    std::printf("  bitmap file: %s\n", platform::Cp949ToUtf8(bitmap).c_str());
  }
  if (result != 1) return 1;

  if (!ascii && png_path.empty()) return 0;
  std::array<bool, kWidth * kHeight> ink{};
  std::string error;
  if (!ReadBitmap(bitmap, ink, error)) {
    std::fprintf(stderr, "quillo: %s\n", error.c_str());
    return 1;
  }
  if (ascii) DrawAscii(ink);
  if (!png_path.empty()) {
    if (!WritePng(png_path, ink, error)) {
      std::fprintf(stderr, "quillo: %s\n", error.c_str());
      return 1;
    }
    std::printf("  PNG copy: %s\n", platform::Cp949ToUtf8(png_path).c_str());
  }
  return 0;
}

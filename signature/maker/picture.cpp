#include "maker/picture.h"

#include <png.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace quillo::maker {
namespace {

// ---- Patterns ---------------------------------------------------------------

void Line(Picture& p, int x0, int y0, int x1, int y1) {
  // Bresenham's line in integers, for any direction, both end points included. `dy` is kept
  // negative so that one error term serves both axes. From (0,0) to (127,63) the error starts at
  // 127 - 63 = 64 and the pixels run (0,0), (1,0), (2,1), (3,1).
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    p.Set(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    // Taken once, before `err` changes, so both tests judge the same error; when both pass, the
    // step is diagonal.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// A looping cursive stroke and a flourish under it, two pixels thick.
void DrawSignature(Picture& p) {
  constexpr double kPi = std::numbers::pi;
  int last_x = 0;
  int last_y = 0;
  constexpr int kSteps = 600;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const double x = 10 + 104 * t - 8 * std::sin(2 * kPi * 5 * t);
    const double y = 30 - 14 * std::sin(2 * kPi * 2.5 * t) * (1 - 0.4 * t) - 7 * std::cos(2 * kPi * 5 * t);
    const int xi = static_cast<int>(std::lround(x));
    const int yi = static_cast<int>(std::lround(y));
    if (i > 0) {
      Line(p, last_x, last_y, xi, yi);
      Line(p, last_x, last_y + 1, xi, yi + 1);
    }
    last_x = xi;
    last_y = yi;
  }
  Line(p, 14, 54, 110, 50);
  Line(p, 14, 55, 110, 51);
}

// ---- Font -------------------------------------------------------------------

struct Glyph {
  char c;
  std::uint8_t rows[7];  // five bits a row, the leftmost pixel in bit 4
};

constexpr Glyph kFont[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

const Glyph& GlyphFor(char c) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a signed char can hold.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kFont) {
    if (g.c == upper) return g;
  }
  for (const Glyph& g : kFont) {
    if (g.c == '?') return g;
  }
  // Reached only if the table has no '?' entry.
  return kFont[0];
}

void DrawGlyph(Picture& p, const Glyph& g, int left, int top, int scale) {
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 5; ++col) {
      // Column 0 is tested in bit 4 and column 4 in bit 0. Each lit font pixel becomes a square of
      // `scale` by `scale`, so a glyph covers 10 x 14 pixels at scale 2.
      if (((g.rows[row] >> (4 - col)) & 1) == 0) continue;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) p.Set(left + col * scale + dx, top + row * scale + dy);
      }
    }
  }
}

// The pieces are views into `text`, which must outlive them. Empty text gives one empty line, and
// a final newline gives an extra empty line that counts towards the height.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

bool TextFits(const std::vector<std::string_view>& lines, int scale) {
  // A character cell is five pixels plus a one-pixel gap, times the scale; the gap after the last
  // character and below the last line is not counted. At scale 1, 21 characters take 21 * 6 - 1 =
  // 125 pixels and 7 lines take 7 * 9 - 2 = 61. At scale 2 the limits are 10 characters and 3
  // lines.
  const int advance = 6 * scale;
  const int line_height = 8 * scale + 1;
  std::size_t widest = 0;
  for (const auto line : lines) widest = std::max(widest, line.size());
  return static_cast<int>(widest) * advance - scale <= kImageWidth &&
         static_cast<int>(lines.size()) * line_height - scale - 1 <= kImageHeight;
}

// ---- Netpbm and PNG ---------------------------------------------------------

bool Fail(std::string& error, const char* message) {
  error = message;
  return false;
}

class NetpbmReader {
 public:
  explicit NetpbmReader(std::span<const std::uint8_t> file) : m_File(file) {}

  // The next header or plain-format number, skipping white space and comments.
  bool Number(unsigned& value) {
    SkipSpace();
    if (m_At >= m_File.size() || !std::isdigit(m_File[m_At])) return false;
    unsigned long v = 0;
    while (m_At < m_File.size() && std::isdigit(m_File[m_At])) {
      v = v * 10 + (m_File[m_At++] - '0');
      if (v > 65535) return false;
    }
    value = static_cast<unsigned>(v);
    return true;
  }
  // P1 allows bits without separators.
  bool Bit(unsigned& value) {
    SkipSpace();
    if (m_At >= m_File.size() || (m_File[m_At] != '0' && m_File[m_At] != '1')) return false;
    value = m_File[m_At++] - '0';
    return true;
  }
  // The single white-space byte that ends a raw format's header.
  bool EndHeader() {
    if (m_At >= m_File.size() || !std::isspace(m_File[m_At])) return false;
    ++m_At;
    return true;
  }
  std::span<const std::uint8_t> Rest() const { return m_File.subspan(m_At); }

 private:
  void SkipSpace() {
    while (m_At < m_File.size()) {
      if (m_File[m_At] == '#') {
        while (m_At < m_File.size() && m_File[m_At] != '\n') ++m_At;
      } else if (std::isspace(m_File[m_At])) {
        ++m_At;
      } else {
        return;
      }
    }
  }
  std::span<const std::uint8_t> m_File;
  std::size_t m_At = 2;  // past the magic number
};

bool DecodeNetpbm(std::span<const std::uint8_t> file, Picture& picture, std::string& error) {
  const char kind = static_cast<char>(file[1]);
  NetpbmReader reader(file);
  unsigned width = 0;
  unsigned height = 0;
  unsigned maxval = 1;
  if (!reader.Number(width) || !reader.Number(height) ||
      ((kind == '2' || kind == '5') && !reader.Number(maxval))) {
    error = "bad PBM/PGM header";
    return false;
  }
  if (width != kImageWidth || height != kImageHeight) {
    error = "the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", not 128x64";
    return false;
  }
  if (maxval == 0) {
    error = "bad PGM maximum value 0";
    return false;
  }
  if ((kind == '4' || kind == '5') && !reader.EndHeader()) {
    error = "bad PBM/PGM header";
    return false;
  }
  const std::span<const std::uint8_t> raw = reader.Rest();
  const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      bool ink = false;
      unsigned v = 0;
      const auto pixel = static_cast<std::size_t>(y) * kImageWidth + static_cast<std::size_t>(x);
      switch (kind) {
        case '1':
          if (!reader.Bit(v)) return Fail(error, "PBM data ends early");
          ink = v == 1;
          break;
        case '2':
          if (!reader.Number(v)) return Fail(error, "PGM data ends early");
          ink = v * 2 < maxval;
          break;
        case '4': {
          const std::size_t at =
              static_cast<std::size_t>(y) * (kImageWidth / 8) + static_cast<std::size_t>(x) / 8;
          if (at >= raw.size()) return Fail(error, "PBM data ends early");
          ink = ((raw[at] >> (7 - x % 8)) & 1) != 0;
          break;
        }
        default: {  // '5'
          const std::size_t at = pixel * sample_bytes;
          if (at + sample_bytes > raw.size()) return Fail(error, "PGM data ends early");
          v = sample_bytes == 2 ? (raw[at] << 8 | raw[at + 1]) : raw[at];
          ink = v * 2 < maxval;
          break;
        }
      }
      if (ink) picture.Set(x, y);
    }
  }
  return true;
}

bool DecodePng(std::span<const std::uint8_t> file, Picture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    error = std::string("bad PNG: ") + image.message;
    return false;
  }
  if (image.width != kImageWidth || image.height != kImageHeight) {
    error =
        "the picture is " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", not 128x64";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> gray(PNG_IMAGE_SIZE(image));
  // Transparent parts are composed on white paper.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, gray.data(), 0, nullptr)) {
    error = std::string("bad PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      if (gray[static_cast<std::size_t>(y) * kImageWidth + static_cast<std::size_t>(x)] < 128) {
        picture.Set(x, y);
      }
    }
  }
  return true;
}

}  // namespace

// Each byte holds eight vertically stacked pixels of one column, the top one in bit 0; 128 such
// bytes make a band, and 8 bands the image. Pixel (5,10) goes to byte 128 * 1 + 5 = 133 as bit 2,
// value 0x04.
void PictureToBands(const Picture& picture, BandImage& bands) {
  bands.fill(0);
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      if (picture.At(x, y)) {
        bands[static_cast<std::size_t>(kImageWidth * (y / 8) + x)] |=
            static_cast<std::uint8_t>(1u << (y % 8));
      }
    }
  }
}

std::string_view PatternNames() {
  return "signature, corner, border, diagonal, checker, stripes, blank, ink";
}

// The picture is cleared before the name is looked at, so an unknown name returns false and leaves
// it blank. Names must match exactly, and a new one belongs in PatternNames too.
bool DrawPattern(std::string_view name, Picture& picture) {
  picture = Picture{};
  if (name == "signature") {
    DrawSignature(picture);
  } else if (name == "corner") {
    picture.Set(0, 0);
  } else if (name == "border") {
    for (int x = 0; x < kImageWidth; ++x) {
      picture.Set(x, 0);
      picture.Set(x, kImageHeight - 1);
    }
    for (int y = 0; y < kImageHeight; ++y) {
      picture.Set(0, y);
      picture.Set(kImageWidth - 1, y);
    }
  } else if (name == "diagonal") {
    Line(picture, 0, 0, kImageWidth - 1, kImageHeight - 1);
  } else if (name == "checker" || name == "stripes" || name == "ink") {
    for (int y = 0; y < kImageHeight; ++y) {
      for (int x = 0; x < kImageWidth; ++x) {
        // Stripes ink the odd columns; the checker inks pixels whose coordinates add up to an even
        // number, (0,0) included.
        const bool set = name == "ink" || (name == "stripes" ? x % 2 == 1 : (x + y) % 2 == 0);
        if (set) picture.Set(x, y);
      }
    }
  } else if (name != "blank") {
    return false;
  }
  return true;
}

bool DrawText(std::string_view text, Picture& picture, std::string& error) {
  picture = Picture{};
  const std::vector<std::string_view> lines = SplitLines(text);
  // The larger size is preferred, and the smaller one used only when the text does not fit.
  int scale = 2;
  if (!TextFits(lines, scale)) scale = 1;
  if (!TextFits(lines, scale)) {
    error = "the text does not fit: at most 21 characters a line and 7 lines";
    return false;
  }
  const int advance = 6 * scale;
  const int line_height = 8 * scale + 1;
  // Same measure as in TextFits, so the margins below cannot be negative. "HELLO" at scale 2 is 58
  // x 14 pixels and starts at left 35, top 25.
  const int block_height = static_cast<int>(lines.size()) * line_height - scale - 1;
  int top = (kImageHeight - block_height) / 2;
  for (const auto line : lines) {
    // Each line is centred on its own width.
    const int width = static_cast<int>(line.size()) * advance - scale;
    int left = (kImageWidth - width) / 2;
    for (const char c : line) {
      DrawGlyph(picture, GlyphFor(c), left, top, scale);
      left += advance;
    }
    top += line_height;
  }
  return true;
}

bool DecodePicture(std::span<const std::uint8_t> file, Picture& picture, std::string& error) {
  picture = Picture{};
  // The format is told from the leading bytes alone, and each size test guards the reads after it.
  if (file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0) {
    return DecodePng(file, picture, error);
  }
  if (file.size() >= 2 && file[0] == 'P' &&
      (file[1] == '1' || file[1] == '2' || file[1] == '4' || file[1] == '5')) {
    return DecodeNetpbm(file, picture, error);
  }
  error = "not a PBM (P1, P4), PGM (P2, P5) or PNG picture";
  return false;
}

}  // namespace quillo::maker

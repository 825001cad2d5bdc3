// Pictures for quillo-make: 128 x 64 ink/paper pixels from a built-in
// pattern, a line of text, or a PBM/PGM/PNG file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/signature_types.h"

namespace quillo::maker {

struct Picture {
  // 1 is ink; pixel (x, y) at y * 128 + x, row 0 at the top.
  std::array<std::uint8_t, kImageWidth * kImageHeight> ink{};

  void Set(int x, int y) {
    if (x >= 0 && x < kImageWidth && y >= 0 && y < kImageHeight) ink[Index(x, y)] = 1;
  }
  bool At(int x, int y) const { return ink[Index(x, y)] != 0; }

 private:
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y) * kImageWidth + static_cast<std::size_t>(x);
  }
};

// The terminal's band layout of a picture.
void PictureToBands(const Picture& picture, BandImage& bands);

// Built-in patterns: "signature", "corner" (the top-left pixel only),
// "border", "diagonal", "checker", "stripes" (ink in every odd column: the
// largest compressed count), "blank", "ink". False for an unknown name.
bool DrawPattern(std::string_view name, Picture& picture);
std::string_view PatternNames();

// Upper-case letters, digits and " -.!?" in a 5 x 7 font (lower case is
// drawn as upper case, anything else as '?'), centred, doubled in size when
// it fits; lines split at '\n'. False with `error` when it does not fit.
bool DrawText(std::string_view text, Picture& picture, std::string& error);

// A 128 x 64 PBM (P1, P4), PGM (P2, P5) or PNG picture; dark pixels are ink.
bool DecodePicture(std::span<const std::uint8_t> file, Picture& picture, std::string& error);

}  // namespace quillo::maker

#include "ui/dotted_address.h"

#include <cstdio>

#include "ui/text_fit.h"

namespace varnik {
namespace {

constexpr int kParts = 4;
constexpr int kMaxPartDigits = 3;
constexpr int kMaxPart = 255;

// The four numbers of `text`; false when it is not dotted numbers. Parts
// not written (too few dots, or nothing between two) are 0; `any_digit`
// says whether the text held a number at all.
bool ParseParts(std::string_view text, std::array<int, kParts>& parts, bool& any_digit) {
  parts.fill(0);
  any_digit = false;
  int part = 0;
  int digits = 0;
  for (const char c : text) {
    if (c == '.') {
      if (++part >= kParts) return false;
      digits = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > kMaxPartDigits) return false;
    parts[static_cast<std::size_t>(part)] = parts[static_cast<std::size_t>(part)] * 10 + (c - '0');
    if (parts[static_cast<std::size_t>(part)] > kMaxPart) return false;
    any_digit = true;
  }
  return true;
}

DottedQuadText Format(const std::array<int, kParts>& parts) {
  DottedQuadText out{};
  std::snprintf(out.data(), out.size(), "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  return out;
}

}  // namespace

DottedQuadText AddressForField(std::string_view settings_text) {
  const std::string_view address = TrimTrailingBlanks(settings_text);
  std::array<int, kParts> parts{};
  bool any_digit = false;
  // Only a whole address is shown: exactly three dots and a number in each part.
  int dots = 0;
  bool empty_part = address.empty() || address.front() == '.' || address.back() == '.';
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] != '.') continue;
    ++dots;
    if (i + 1 < address.size() && address[i + 1] == '.') empty_part = true;
  }
  if (dots != kParts - 1 || empty_part || !ParseParts(address, parts, any_digit)) return DottedQuadText{};
  return Format(parts);
}

DottedQuadText AddressFromField(std::string_view field_text) {
  std::array<int, kParts> parts{};
  bool any_digit = false;
  if (!ParseParts(field_text, parts, any_digit) || !any_digit) return DottedQuadText{};
  return Format(parts);
}

std::string_view PartOutOfRange(std::string_view field_text) {
  std::size_t start = 0;
  while (start <= field_text.size()) {
    std::size_t end = field_text.find('.', start);
    if (end == std::string_view::npos) end = field_text.size();
    const std::string_view part = field_text.substr(start, end - start);
    int value = 0;
    bool digits = !part.empty();
    for (const char c : part) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      // Capped: a longer run of digits is out of range all the same.
      if (value <= kMaxPart) value = value * 10 + (c - '0');
    }
    if (digits && value > kMaxPart) return part;
    start = end + 1;
  }
  return {};
}

}  // namespace varnik

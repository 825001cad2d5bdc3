#include "byte_text/byte_text.h"

#include <cstdio>

namespace byte_text {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormatTrace(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  out.reserve(count * 4 + 4);
  char hex[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += hex;
  }
  out += "  |";
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = bytes[i];
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  out += '|';
  return out;
}

bool ParseEscaped(std::string_view text, std::vector<std::uint8_t>& out, std::string* error) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    if (++i >= text.size()) {
      if (error != nullptr) *error = "a backslash ends the text";
      return false;
    }
    const char e = text[i];
    switch (e) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case '\'': out.push_back('\''); break;
      case 'x': {
        const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          if (error != nullptr) *error = "\\x needs two hex digits";
          return false;
        }
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: {
        if (e < '0' || e > '7') {
          if (error != nullptr) *error = std::string("unknown escape \\") + e;
          return false;
        }
        int value = 0;
        std::size_t digits = 0;
        while (digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
          value = value * 8 + (text[i] - '0');
          ++i;
          ++digits;
        }
        --i;
        if (value > 255) {
          if (error != nullptr) *error = "octal escape above \\377";
          return false;
        }
        out.push_back(static_cast<std::uint8_t>(value));
        break;
      }
    }
  }
  return true;
}

bool IsQuotedText(std::string_view item) { return !item.empty() && item.front() == '"'; }

bool HasClosingQuote(std::string_view quoted) { return quoted.size() >= 2 && quoted.back() == '"'; }

bool ParseQuotedText(std::string_view quoted, std::vector<std::uint8_t>& out, std::string* error) {
  return ParseEscaped(quoted.substr(1, quoted.size() - 2), out, error);
}

bool ParseHex(std::string_view text, std::vector<std::uint8_t>& out, std::string* error) {
  out.clear();
  int pending = -1;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == ':' || c == ',') {
      if (pending >= 0) {
        if (error != nullptr) *error = "odd number of hex digits in a byte";
        return false;
      }
      continue;
    }
    const int v = HexValue(c);
    if (v < 0) {
      if (error != nullptr) *error = std::string("not a hex digit: ") + c;
      return false;
    }
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(pending * 16 + v));
      pending = -1;
    }
  }
  if (pending >= 0) {
    if (error != nullptr) *error = "odd number of hex digits";
    return false;
  }
  return true;
}

}  // namespace byte_text

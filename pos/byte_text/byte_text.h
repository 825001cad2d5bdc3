// Bytes as people read and type them: hex traces, and byte strings written
// as C-style escaped text or as hex. varnik-pos takes its requests so, and
// the simulators' scenarios are written in the same notation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace byte_text {

// "02 4D 53 1C 03 01  |.MS...|": hex, then the printable ASCII characters.
std::string FormatTrace(const std::uint8_t* bytes, std::size_t count);
inline std::string FormatTrace(const std::vector<std::uint8_t>& bytes) {
  return FormatTrace(bytes.data(), bytes.size());
}

// Text with C-style escapes: \xHH, \r, \n, \t, \0, \\, \", and octal \NNN.
// False (with `error` set) on a malformed escape.
bool ParseEscaped(std::string_view text, std::vector<std::uint8_t>& out, std::string* error);

// Whether a scenario item is written as "escaped text": it starts with a
// double quote.
bool IsQuotedText(std::string_view item);

// Whether quoted text has its closing quote (a lone '"' has none).
bool HasClosingQuote(std::string_view quoted);

// The bytes of quoted text that has its closing quote: what stands between
// the quotes, unescaped as ParseEscaped does.
bool ParseQuotedText(std::string_view quoted, std::vector<std::uint8_t>& out, std::string* error);

// Hex digits, with or without spaces between the bytes ("024D53" or "02 4D 53").
bool ParseHex(std::string_view text, std::vector<std::uint8_t>& out, std::string* error);

}  // namespace byte_text

// Conversion between the system's CP949 text and UTF-8, at the platform
// boundary only (terminal output, file-system paths, JSON, the GUI). Uses
// glibc iconv's CP949 (Unified Hangul Code), which is what Windows code page
// 949 is.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Strict conversions: false (and `out` unspecified) when the input is not
// valid in its encoding or holds a character the other side cannot express.
bool Cp949ToUtf8(std::string_view cp949, std::string& out);
bool Utf8ToCp949(std::string_view utf8, std::string& out);

// Lenient conversions for display: an invalid byte becomes U+FFFD (or "?").
std::string Cp949ToUtf8(std::string_view cp949);
std::string Utf8ToCp949(std::string_view utf8);

// A command-line argument (UTF-8) as a path in the system's CP949 text; an
// argument CP949 cannot hold is passed on byte for byte.
std::string CommandLinePath(std::string_view utf8);

}  // namespace platform

// How varnik-pos shows CP949 bytes: for people (UTF-8), escaped, or hex.
#pragma once

#include <string>
#include <string_view>

namespace varnik_pos_cli {

// ASCII only: printable characters as they are, '\\' doubled, CR LF TAB as
// \r \n \t, every other byte as \xHH. ParseEscaped reads it back.
std::string Escaped(std::string_view bytes);

// Uppercase hex digits, no spaces.
std::string Hex(std::string_view bytes);

// For a terminal: the CP949 text as UTF-8, control bytes and undecodable
// bytes escaped as in Escaped.
std::string Readable(std::string_view cp949);

}  // namespace varnik_pos_cli

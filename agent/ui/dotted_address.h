// The IPv4 address fields of the settings dialog: they hold four dotted
// numbers of 0 to 255, as the IP address control of Windows does.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace varnik {

// "255.255.255.255" and its NUL.
inline constexpr std::size_t kDottedQuadBytes = 16;
using DottedQuadText = std::array<char, kDottedQuadBytes>;

// The text an address field shows for a settings text: the address without
// its trailing blanks when it is four dotted numbers of 0 to 255, else an
// empty field (a field cannot show anything else).
DottedQuadText AddressForField(std::string_view settings_text);

// The address an address field holds, as the IP address control reads it:
// a field left empty reads as the empty text; otherwise its four numbers,
// an empty one read as 0 ("192.168." reads as 192.168.0.0). Text that is not
// dotted numbers of 0 to 255 (more than four of them, a letter, 256) cannot
// be in such a field and reads as empty.
DottedQuadText AddressFromField(std::string_view field_text);

// A part of an address field's text above 255 ("300" of "300.1.2.3"), which
// the Linux field keeps as typed until it is corrected: its digits, or an
// empty view when every part is in range. The Windows control never holds one.
std::string_view PartOutOfRange(std::string_view field_text);

}  // namespace varnik

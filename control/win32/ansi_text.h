// The boundary between the page's UTF-16 strings (BSTR) and the control's
// 8-bit text of the system code page (CP949 on a Korean system), converted
// as the system converts them: a character the code page cannot hold
// becomes its default character.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvox::win32 {

// The text of `wide` up to its first U+0000, and no more than
// `max_chars` UTF-16 units of it: an 8-bit string ends at its first zero,
// and the control looks at no more than it can hold.
std::string ToAnsi(const wchar_t* wide, std::size_t length, std::size_t max_chars);

// A new BSTR (the caller frees it), or null when memory is short.
BSTR ToBstr(std::string_view ansi);

}  // namespace tarvox::win32

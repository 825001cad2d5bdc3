#include "win32/ansi_text.h"

#include <climits>

namespace tarvox::win32 {

std::string ToAnsi(const wchar_t* wide, std::size_t length, std::size_t max_chars) {
  if (wide == nullptr) return {};
  std::size_t count = 0;
  while (count < length && count < max_chars && wide[count] != L'\0') ++count;
  if (count == 0) return {};
  const int in = static_cast<int>(count);
  // No best fit: a character the code page cannot hold is one '?', as on
  // Linux, never a look-alike ("e" for U+00E9, or an ASCII quote for a
  // full-width one, which would change what the terminal is asked).
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  const int needed = ::WideCharToMultiByte(CP_ACP, flags, wide, in, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide, in, out.data(), needed, nullptr, nullptr);
  return out;
}

BSTR ToBstr(std::string_view ansi) {
  if (ansi.empty()) return ::SysAllocStringLen(L"", 0);
  if (ansi.size() > INT_MAX / 2) return nullptr;
  const int in = static_cast<int>(ansi.size());
  const int needed = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), in, nullptr, 0);
  if (needed <= 0) return ::SysAllocStringLen(L"", 0);
  BSTR out = ::SysAllocStringLen(nullptr, static_cast<UINT>(needed));
  if (out == nullptr) return nullptr;
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), in, out, needed);
  return out;
}

}  // namespace tarvox::win32

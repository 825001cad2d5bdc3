// Conversions between the system's CP949 text and UTF-8 with the system's
// own tables for code page 949 (Unified Hangul Code), through UTF-16.
#include "platform/text_codec.h"

#include <windows.h>

#include <climits>

namespace platform {
namespace {

constexpr UINT kCp949 = 949;

// Strict: MB_ERR_INVALID_CHARS refuses bytes that are no character.
bool ToWide(UINT code_page, std::string_view in, std::wstring& out, bool strict) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int n = ::MultiByteToWideChar(code_page, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(code_page, flags, in.data(), static_cast<int>(in.size()), out.data(), n) == n;
}

// Strict: a character the code page cannot hold fails (the default
// character would have been used). UTF-8 takes no default character, and
// WC_ERR_INVALID_CHARS refuses a lone surrogate instead.
bool FromWide(UINT code_page, const std::wstring& in, std::string& out, bool strict) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(in.size());
  DWORD flags = 0;
  BOOL used_default = FALSE;
  BOOL* used = nullptr;
  if (code_page == CP_UTF8) {
    if (strict) flags = WC_ERR_INVALID_CHARS;
  } else {
    // No best fit: one '?' per character the code page cannot hold, as on
    // Linux, never a look-alike.
    flags = WC_NO_BEST_FIT_CHARS;
    if (strict) used = &used_default;
  }
  const int n = ::WideCharToMultiByte(code_page, flags, in.data(), length, nullptr, 0, nullptr, used);
  if (n <= 0 || used_default) return false;
  out.resize(static_cast<std::size_t>(n));
  if (::WideCharToMultiByte(code_page, flags, in.data(), length, out.data(), n, nullptr, used) != n)
    return false;
  return !used_default;
}

bool Convert(UINT from, UINT to, std::string_view in, std::string& out) {
  std::wstring wide;
  return ToWide(from, in, wide, true) && FromWide(to, wide, out, true);
}

}  // namespace

bool Cp949ToUtf8(std::string_view cp949, std::string& out) { return Convert(kCp949, CP_UTF8, cp949, out); }

bool Utf8ToCp949(std::string_view utf8, std::string& out) { return Convert(CP_UTF8, kCp949, utf8, out); }

// Lenient: the system puts U+FFFD for a byte that is no character, and the
// default character "?" for one that code page 949 cannot hold (no best fit).
std::string Cp949ToUtf8(std::string_view cp949) {
  std::wstring wide;
  std::string out;
  if (ToWide(kCp949, cp949, wide, false)) FromWide(CP_UTF8, wide, out, false);
  return out;
}

std::string Utf8ToCp949(std::string_view utf8) {
  std::wstring wide;
  std::string out;
  if (ToWide(CP_UTF8, utf8, wide, false)) FromWide(kCp949, wide, out, false);
  return out;
}

// A Windows program receives its arguments in the ANSI code page, which is
// 949 on the merchants' PCs: they are CP949 text already and pass unchanged.
std::string CommandLinePath(std::string_view argument) { return std::string(argument); }

}  // namespace platform

#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// How many bytes the UTF-8 character at `p` (of `left` bytes) spans: its
// whole sequence when it is well formed, else 1 (a byte that is no
// character is replaced on its own).
std::size_t Utf8CharBytes(const unsigned char* p, std::size_t left) {
  std::size_t n = 1;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    n = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    n = 3;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    n = 4;
  }
  if (n > left) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 1;
  }
  return n;
}

// One iconv conversion of a whole text. With `lenient`, what cannot be
// converted is replaced by `replacement` and skipped: one replacement per
// character from UTF-8 (a character CP949 cannot hold is one '?', as on
// Windows, so length fields stay right), per byte otherwise.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out, bool lenient,
             std::string_view replacement) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.reserve(in.size() * 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char chunk[512];
  bool ok = true;
  const bool from_utf8 = std::strcmp(from, "UTF-8") == 0;
  while (src_left > 0) {
    char* dst = chunk;
    size_t dst_left = sizeof chunk;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(chunk, static_cast<size_t>(dst - chunk));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (invalid or unconvertible) or EINVAL (cut short at the end).
    if (!lenient) {
      ok = false;
      break;
    }
    out.append(replacement);
    const std::size_t skip =
        from_utf8 ? Utf8CharBytes(reinterpret_cast<const unsigned char*>(src), src_left) : 1;
    src += skip;
    src_left -= skip;
  }
  if (ok) {
    // Flush any shift state (none for these encodings, but it is cheap).
    char* dst = chunk;
    size_t dst_left = sizeof chunk;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(chunk, static_cast<size_t>(dst - chunk));
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

bool Cp949ToUtf8(std::string_view cp949, std::string& out) {
  return Convert("UTF-8", "CP949", cp949, out, false, {});
}

bool Utf8ToCp949(std::string_view utf8, std::string& out) {
  return Convert("CP949", "UTF-8", utf8, out, false, {});
}

std::string Cp949ToUtf8(std::string_view cp949) {
  std::string out;
  Convert("UTF-8", "CP949", cp949, out, true, "\xEF\xBF\xBD");
  return out;
}

std::string Utf8ToCp949(std::string_view utf8) {
  std::string out;
  Convert("CP949", "UTF-8", utf8, out, true, "?");
  return out;
}

std::string CommandLinePath(std::string_view utf8) {
  std::string cp949;
  if (Utf8ToCp949(utf8, cp949)) return cp949;
  return std::string(utf8);
}

}  // namespace platform

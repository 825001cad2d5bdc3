// The system's CP949 texts as Qt's strings and back, through glibc iconv
// (platform/text_codec.h), never through Qt's own CP949 decoder.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace platform::qt {

inline QString FromCp949(std::string_view cp949) {
  const std::string utf8 = Cp949ToUtf8(cp949);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A character CP949 cannot hold becomes '?'.
inline std::string ToCp949(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp949(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// The longest start of `cp949` of at most `limit` bytes that does not end
// inside a two-byte character (a lead byte 0x81..0xFE and its trail byte).
inline std::size_t Cp949Fit(std::string_view cp949, std::size_t limit) {
  std::size_t i = 0;
  while (i < cp949.size()) {
    const auto byte = static_cast<unsigned char>(cp949[i]);
    const std::size_t width = (byte >= 0x81 && byte <= 0xFE && i + 1 < cp949.size()) ? 2 : 1;
    if (i + width > limit) break;
    i += width;
  }
  return i;
}

// Copies `cp949` into `buffer` as GetWindowText does: cut to fit (never
// inside a character), NUL-ended; returns the length copied.
inline std::size_t CopyOut(std::string_view cp949, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::size_t n = Cp949Fit(cp949, size - 1);
  cp949.copy(buffer, n);
  buffer[n] = '\0';
  return n;
}

}  // namespace platform::qt

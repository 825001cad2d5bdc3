// Fitting CP949 text into fixed buffers: a two-byte character (a lead byte
// 0x81..0xFE and its trail byte) is never cut in half.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace varnik {

// The length of the longest start of `text` of at most `limit` bytes that
// ends on a character boundary.
std::size_t Cp949Fit(std::string_view text, std::size_t limit);

// Copies as much of `text` as fits (never inside a character) into `out`,
// NUL-ended; the rest of `out` is zero.
template <std::size_t N>
void CopyFitted(std::string_view text, std::array<char, N>& out) {
  static_assert(N > 0);
  out.fill('\0');
  text.copy(out.data(), Cp949Fit(text, N - 1));
}

// The text of a NUL-ended buffer.
template <std::size_t N>
std::string_view TextOf(const std::array<char, N>& buffer) {
  std::size_t n = 0;
  while (n < N && buffer[n] != '\0') ++n;
  return {buffer.data(), n};
}

// `text` without the blanks at its end.
std::string_view TrimTrailingBlanks(std::string_view text);

// A text of at most N - 1 bytes built piece by piece in a fixed buffer. A
// piece that does not fit whole is cut at a character boundary, and the
// text says that it was cut.
template <std::size_t N>
class FixedText {
 public:
  static_assert(N > 1);
  void Append(std::string_view piece) {
    const std::size_t room = N - 1 - m_Length;
    const std::size_t take = Cp949Fit(piece, room);
    if (take < piece.size()) m_Cut = true;
    piece.copy(m_Text.data() + m_Length, take);
    m_Length += take;
    m_Text[m_Length] = '\0';
  }
  // `pattern` with its first "%s" replaced by `value`.
  void AppendFormatted(std::string_view pattern, std::string_view value) {
    const std::size_t at = pattern.find("%s");
    if (at == std::string_view::npos) {
      Append(pattern);
      return;
    }
    Append(pattern.substr(0, at));
    Append(value);
    Append(pattern.substr(at + 2));
  }
  std::string_view view() const { return {m_Text.data(), m_Length}; }
  const char* c_str() const { return m_Text.data(); }
  std::size_t size() const { return m_Length; }
  bool cut() const { return m_Cut; }

 private:
  std::array<char, N> m_Text{};
  std::size_t m_Length = 0;
  bool m_Cut = false;
};

}  // namespace varnik

#include "output.h"

#include "platform/text_codec.h"

namespace varnik_pos_cli {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendEscapedByte(std::string& out, unsigned char c) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
    return;
  }
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0x0F];
}

void AppendRun(std::string& out, std::string_view run) {
  std::string utf8;
  if (platform::Cp949ToUtf8(run, utf8)) {
    out += utf8;
    return;
  }
  std::size_t i = 0;
  while (i < run.size()) {
    const auto c = static_cast<unsigned char>(run[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c != 0xFF && i + 1 < run.size() && platform::Cp949ToUtf8(run.substr(i, 2), utf8)) {
      out += utf8;
      i += 2;
      continue;
    }
    AppendEscapedByte(out, c);
    ++i;
  }
}

}  // namespace

std::string Escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (const char c : bytes) AppendEscapedByte(out, static_cast<unsigned char>(c));
  return out;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string Readable(std::string_view cp949) {
  // Runs between control bytes are converted whole (no CP949 trail byte is a
  // control byte or '\\', so a run never splits a character); a run that is
  // not valid CP949 goes character by character, escaping what is not.
  std::string out;
  std::size_t i = 0;
  while (i < cp949.size()) {
    const auto c = static_cast<unsigned char>(cp949[i]);
    if (c == '\\' || c < 0x20 || c == 0x7F) {
      AppendEscapedByte(out, c);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < cp949.size()) {
      const auto b = static_cast<unsigned char>(cp949[end]);
      if (b == '\\' || b < 0x20 || b == 0x7F) break;
      ++end;
    }
    AppendRun(out, cp949.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace varnik_pos_cli

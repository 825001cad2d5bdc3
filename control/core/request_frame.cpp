#include "core/request_frame.h"

#include <cstring>

namespace tarvox {
namespace {

constexpr std::uint8_t kSpace = 0x20;

// The characters of the fixed forms: 'B', 'C', 'D' take ten from position
// 5, 'G' 74 from position 5.
constexpr std::size_t kFixedFieldStart = 5;
constexpr std::size_t kFixedFieldChars = 10;
constexpr std::size_t kPaddedFieldChars = 74;
// Image data: ESC 'S' "01", the inner length, then the bytes.
constexpr std::size_t kImageHexStart = 9;
constexpr std::size_t kImageDataStart = 14;
constexpr std::size_t kImageHeaderChars = 8;  // what the outer length adds to N

// A decimal number right-aligned into four zero-padded digits. Every value
// given here is below 10,000.
void PutLength(std::uint8_t* at, std::size_t value) {
  for (int i = 3; i >= 0; --i) {
    at[i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
}

std::uint8_t HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return 0;  // not a digit: nothing, like the text's closing zero byte
}

bool StartsImageData(const RequestBuffer& request, std::size_t length) {
  return length > kImageRequestThreshold && request[1] == kEsc && request[2] == 'S' && request[3] == '0' &&
         request[4] == '0';
}

}  // namespace

FrameForm FormOf(const RequestBuffer& request, std::size_t length) {
  if (length == 0) return FrameForm::kNone;
  switch (request[0]) {
    case 'B':
    case 'C':
    case 'D': return FrameForm::kFixed;
    case 'F': return FrameForm::kCancel;
    case 'G': return FrameForm::kPadded;
    case 'I': return StartsImageData(request, length) ? FrameForm::kImage : FrameForm::kOrdinary;
    default: return FrameForm::kNone;
  }
}

std::size_t HexToBytes(const std::uint8_t* hex, std::size_t text_limit, std::uint8_t* out,
                       std::size_t capacity) {
  std::size_t chars = 0;
  const std::size_t limit = text_limit < kMaxHexChars ? text_limit : kMaxHexChars;
  while (chars < limit && hex[chars] != 0) ++chars;
  std::size_t written = 0;
  for (std::size_t i = 0; i < chars && written < capacity; i += 2) {
    const std::uint8_t high = HexDigit(hex[i]);
    const std::uint8_t low = i + 1 < chars ? HexDigit(hex[i + 1]) : 0;
    out[written++] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return written;
}

std::size_t BuildFrame(FrameForm form, const RequestBuffer& request, std::size_t length, FrameBuffer& frame) {
  frame.fill(0);
  frame[0] = kStx;
  frame[1] = request[0];
  switch (form) {
    case FrameForm::kNone: return 0;
    case FrameForm::kFixed:
      // Positions past the request read as the copy's zero bytes.
      PutLength(&frame[2], kFixedFieldChars);
      std::memcpy(&frame[6], &request[kFixedFieldStart], kFixedFieldChars);
      frame[6 + kFixedFieldChars] = kEtx;
      return 7 + kFixedFieldChars;
    case FrameForm::kCancel:
      PutLength(&frame[2], 0);
      frame[6] = kEtx;
      return 7;
    case FrameForm::kPadded: {
      // A request shorter than six characters has nothing from position 5
      // on: its field is all spaces.
      std::memset(&frame[6], kSpace, kPaddedFieldChars);
      std::size_t i = 0;
      while (i < kPaddedFieldChars && request[kFixedFieldStart + i] != 0) {
        frame[6 + i] = request[kFixedFieldStart + i];
        ++i;
      }
      PutLength(&frame[2], kPaddedFieldChars);
      frame[6 + kPaddedFieldChars] = kEtx;
      return 7 + kPaddedFieldChars;
    }
    case FrameForm::kOrdinary: {
      if (length + 6 > kMaxFrameBytes) return 0;
      PutLength(&frame[2], length - 1);
      std::memcpy(&frame[6], &request[1], length - 1);
      frame[length + 5] = kEtx;
      return length + 6;
    }
    case FrameForm::kImage: {
      // The data positions the conversion does not reach hold spaces.
      const std::size_t n = (length - kImageHexStart) / 2;
      std::memset(&frame[6], kSpace, frame.size() - 6);
      PutLength(&frame[2], n + kImageHeaderChars);
      frame[6] = kEsc;
      frame[7] = 'S';
      frame[8] = '0';
      frame[9] = '1';
      PutLength(&frame[10], n);
      // An odd text's last byte lands where the ETX goes, which then
      // replaces it.
      HexToBytes(&request[kImageHexStart], request.size() - kImageHexStart, &frame[kImageDataStart],
                 frame.size() - kImageDataStart);
      frame[kImageDataStart + n] = kEtx;
      return kImageDataStart + n + 1;
    }
  }
  return 0;
}

}  // namespace tarvox

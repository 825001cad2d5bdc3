// ReqVan's frames from arbitrary request texts: each frame the control
// would send starts with STX and the command letter and ends with ETX,
// fits what the agent's window takes, and carries in every 4-digit length
// field the count of bytes between that field and the ETX.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/request_frame.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::size_t LengthField(const tarvox::FrameBuffer& frame, std::size_t at) {
  std::size_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (frame[i] < '0' || frame[i] > '9') Broken("a length field that is not four digits");
    value = value * 10 + (frame[i] - '0');
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The control copies the request up to its first zero byte, at most
  // kMaxRequestChars of it; the rest of the copy stays zero.
  std::size_t length = 0;
  while (length < size && length < tarvox::kMaxRequestChars && data[length] != 0) ++length;
  // Longer than the copy holds: refused before any frame.
  if (length == tarvox::kMaxRequestChars && length < size && data[length] != 0) return 0;
  static tarvox::RequestBuffer request;
  static tarvox::FrameBuffer frame;
  request.fill(0);
  std::memcpy(request.data(), data, length);

  const tarvox::FrameForm form = tarvox::FormOf(request, length);
  if (form == tarvox::FrameForm::kNone) {
    if (length > 0 && std::strchr("BCDFGI", request[0]) != nullptr) Broken("a command letter given no form");
    return 0;
  }
  const std::size_t n = tarvox::BuildFrame(form, request, length, frame);
  if (n == 0) {
    if (form != tarvox::FrameForm::kOrdinary || length + 6 <= tarvox::kMaxFrameBytes)
      Broken("a frame refused");
    return 0;
  }
  if (n > tarvox::kMaxFrameBytes) Broken("a frame longer than the window takes");
  if (frame[0] != tarvox::kStx || frame[1] != request[0] || frame[n - 1] != tarvox::kEtx)
    Broken("a frame's ends");
  if (LengthField(frame, 2) != n - 7) Broken("the length field does not count the bytes before the ETX");
  for (std::size_t i = n; i < frame.size(); ++i) {
    if (frame[i] != 0 && form != tarvox::FrameForm::kImage) Broken("bytes after the frame");
  }
  if (form == tarvox::FrameForm::kImage) {
    if (frame[6] != tarvox::kEsc || frame[7] != 'S' || frame[8] != '0' || frame[9] != '1')
      Broken("the image header");
    if (LengthField(frame, 10) != n - 15) Broken("the image's inner length");
  }
  if (form == tarvox::FrameForm::kOrdinary && std::memcmp(&frame[6], &request[1], length - 1) != 0) {
    Broken("an ordinary request not sent as it is");
  }

  // The conversion on its own never writes past what it is given.
  static std::uint8_t out[tarvox::kMaxHexChars / 2 + 8];
  const std::size_t room = static_cast<std::size_t>(data[0]) % (sizeof out - 4);
  std::memset(out, 0xAA, sizeof out);
  const std::size_t converted = tarvox::HexToBytes(request.data(), length, out, room);
  if (converted > room || converted > (length + 1) / 2) Broken("the conversion wrote too much");
  for (std::size_t i = room; i < sizeof out; ++i) {
    if (out[i] != 0xAA) Broken("the conversion wrote past its room");
  }
  return 0;
}

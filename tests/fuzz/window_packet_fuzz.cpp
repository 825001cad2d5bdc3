// The window packet decoder fed arbitrary packets. A packet it takes must
// encode back to the same bytes and name data inside itself; a reply is
// exactly 8 bytes or nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix/window_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::WindowRequest request;
  if (platform::posix::DecodeRequest(data, size, request)) {
    if (request.size > rurivo::kMaxRequestBytes ||
        (request.size > 0 && (request.data < data || request.data + request.size > data + size))) {
      std::fprintf(stderr, "decoded data outside the packet\n");
      std::abort();
    }
    static std::uint8_t again[rurivo::kMaxPacketBytes];
    const std::size_t n = platform::posix::EncodeRequest(request, again, sizeof again);
    platform::WindowRequest twice;
    if (n == 0 || !platform::posix::DecodeRequest(again, n, twice) || twice.message != request.message ||
        twice.wparam != request.wparam || twice.lparam != request.lparam || twice.size != request.size ||
        (request.size > 0 && std::memcmp(twice.data, request.data, request.size) != 0)) {
      std::fprintf(stderr, "a decoded request does not encode back\n");
      std::abort();
    }
  }
  std::int64_t result = 0;
  if (platform::posix::DecodeReply(data, size, result) != (size == rurivo::kReplyPacketBytes)) {
    std::fprintf(stderr, "a reply of %zu bytes was judged wrongly\n", size);
    std::abort();
  }
  return 0;
}

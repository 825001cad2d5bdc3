// The host's reading of client WebSocket frames, from arbitrary bytes: the
// same events whatever the pieces the bytes come in (whole, or split where
// the input's first byte says); every text is UTF-8 and within the limit;
// nothing after a close or a failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/websocket_reader.h"

namespace {

constexpr std::size_t kLimit = 4096;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

class Recorder : public tarvox::host::IWebSocketEvents {
 public:
  void OnText(std::string_view utf8) override {
    if (ended) Broken("a text after the end");
    if (utf8.size() > kLimit) Broken("a text past the limit");
    if (!tarvox::host::IsUtf8(utf8)) Broken("a text that is not UTF-8");
    events.push_back("t" + std::string(utf8));
  }
  void OnPing(std::string_view payload) override {
    if (ended) Broken("a ping after the end");
    if (payload.size() > 125) Broken("a ping longer than a control frame");
    events.push_back("p" + std::string(payload));
  }
  void OnClose(std::uint16_t code) override {
    if (ended) Broken("a close after the end");
    ended = true;
    events.push_back("c" + std::to_string(code));
  }
  void OnFailure(std::uint16_t code, const char*) override {
    if (ended) Broken("a failure after the end");
    ended = true;
    events.push_back("f" + std::to_string(code));
  }
  std::vector<std::string> events;
  bool ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  tarvox::host::WebSocketReader whole_reader(kLimit);
  Recorder whole;
  whole_reader.Feed(bytes, whole);

  tarvox::host::WebSocketReader pieces_reader(kLimit);
  Recorder pieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    pieces_reader.Feed(bytes.substr(at, piece), pieces);

  if (whole.events != pieces.events) Broken("the pieces changed the events");
  if (whole_reader.ended() != whole.ended) Broken("ended() disagrees with the events");
  return 0;
}

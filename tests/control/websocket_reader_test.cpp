// The client frames tarvox-host reads: each case is a byte stream fed whole
// and again one byte at a time, with the events it must give.
#include "core/websocket_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvox_test {
namespace {

using tarvox::host::WebSocketReader;

class Recorder : public tarvox::host::IWebSocketEvents {
 public:
  void OnText(std::string_view utf8) override { events.push_back("text:" + std::string(utf8)); }
  void OnPing(std::string_view payload) override { events.push_back("ping:" + std::string(payload)); }
  void OnClose(std::uint16_t code) override { events.push_back("close:" + std::to_string(code)); }
  void OnFailure(std::uint16_t code, const char*) override {
    events.push_back("fail:" + std::to_string(code));
  }
  std::vector<std::string> events;
};

// A client frame: `first` is FIN, RSV and opcode; masked unless told not.
std::string Frame(unsigned char first, const std::string& payload, bool masked = true) {
  std::string frame(1, static_cast<char>(first));
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  if (payload.size() < 126) {
    frame += static_cast<char>(mask_bit | static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xFF);
  }
  if (!masked) return frame + payload;
  const unsigned char mask[4] = {0xA1, 0x07, 0x5C, 0xFE};
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

constexpr std::size_t kLimit = 300;

struct Case {
  const char* name;
  std::string stream;
  std::vector<std::string> events;
};

TEST(WebSocketReader, FramesGiveTheirEventsWhateverThePieces) {
  const std::string hangul = "\xED\x95\x9C";  // one syllable, three bytes
  const std::vector<Case> cases = {
      {"a text message", Frame(0x81, R"({"id":1})"), {R"(text:{"id":1})"}},
      {"two in a row", Frame(0x81, "a") + Frame(0x81, "b"), {"text:a", "text:b"}},
      {"an empty one", Frame(0x81, ""), {"text:"}},
      {"a 16-bit length", Frame(0x81, std::string(200, 'x')), {"text:" + std::string(200, 'x')}},
      {"fragments with a ping between",
       Frame(0x01, "ab") + Frame(0x89, "p") + Frame(0x00, "cd") + Frame(0x80, hangul),
       {"ping:p", "text:abcd" + hangul}},
      {"a UTF-8 character split over frames",
       Frame(0x01, hangul.substr(0, 1)) + Frame(0x80, hangul.substr(1)),
       {"text:" + hangul}},
      {"a pong is no event", Frame(0x8A, "x") + Frame(0x81, "after"), {"text:after"}},
      {"the client closes", Frame(0x88, std::string("\x03\xE8", 2)) + Frame(0x81, "ignored"), {"close:1000"}},
      {"a close without a code", Frame(0x88, ""), {"close:1005"}},
      {"unmasked", Frame(0x81, "a", false) + Frame(0x81, "b"), {"fail:1002"}},
      {"a reserved bit", Frame(0xC1, "a"), {"fail:1002"}},
      {"a reserved opcode", Frame(0x83, "a"), {"fail:1002"}},
      {"a reserved control opcode", Frame(0x8B, ""), {"fail:1002"}},
      {"binary", Frame(0x82, "a"), {"fail:1003"}},
      {"a continuation outside a message", Frame(0x80, "a"), {"fail:1002"}},
      {"a new message inside one", Frame(0x01, "a") + Frame(0x81, "b"), {"fail:1002"}},
      {"a fragmented ping", Frame(0x09, "a"), {"fail:1002"}},
      {"a ping of 126 bytes", Frame(0x89, std::string(126, 'p')), {"fail:1002"}},
      {"a close of one byte", Frame(0x88, "x"), {"fail:1002"}},
      {"text that is not UTF-8", Frame(0x81, "a\xC3"), {"fail:1007"}},
      {"an overlong form", Frame(0x81, "\xC0\xAF"), {"fail:1007"}},
      {"a surrogate", Frame(0x81, "\xED\xA0\x80"), {"fail:1007"}},
      {"at the limit", Frame(0x81, std::string(kLimit, 'x')), {"text:" + std::string(kLimit, 'x')}},
      {"one byte past it", Frame(0x81, std::string(kLimit + 1, 'x')), {"fail:1009"}},
      {"past it over fragments",
       Frame(0x01, std::string(200, 'x')) + Frame(0x80, std::string(101, 'x')),
       {"fail:1009"}},
      {"a 64-bit length", Frame(0x81, std::string(70000, 'x')), {"fail:1009"}},
      {"a length with its top bit", std::string("\x81\xFF\x80\0\0\0\0\0\0\x01", 10) + "mask", {"fail:1002"}},
  };
  for (const Case& c : cases) {
    for (const bool bytewise : {false, true}) {
      WebSocketReader reader(kLimit);
      Recorder recorder;
      if (bytewise) {
        for (const char byte : c.stream) reader.Feed(std::string_view(&byte, 1), recorder);
      } else {
        reader.Feed(c.stream, recorder);
      }
      EXPECT_EQ(recorder.events, c.events) << c.name << (bytewise ? ", one byte at a time" : ", whole");
    }
  }
}

TEST(WebSocketReader, ServerFrameHeadersTakeTheShortestLength) {
  std::array<unsigned char, 10> header{};
  ASSERT_EQ(tarvox::host::ServerFrameHeader(tarvox::host::kOpText, 125, header), 2u);
  EXPECT_EQ(header[0], 0x81);
  EXPECT_EQ(header[1], 125);
  ASSERT_EQ(tarvox::host::ServerFrameHeader(tarvox::host::kOpClose, 126, header), 4u);
  EXPECT_EQ(header[0], 0x88);
  EXPECT_EQ(header[1], 126);
  EXPECT_EQ(header[3], 126);
  ASSERT_EQ(tarvox::host::ServerFrameHeader(tarvox::host::kOpText, 0x10000, header), 10u);
  EXPECT_EQ(header[1], 127);
  EXPECT_EQ(header[7], 1);
  EXPECT_EQ(header[9], 0);
}

}  // namespace
}  // namespace tarvox_test

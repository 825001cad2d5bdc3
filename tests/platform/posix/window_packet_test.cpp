#include "posix/window_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "rurivo/shared.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::WindowRequest;
using platform::posix::DecodeReply;
using platform::posix::DecodeRequest;
using platform::posix::EncodeReply;
using platform::posix::EncodeRequest;

// The protocol's table written out by hand: WM_COPYDATA, wParam
// 0x0102030405060708, lParam -2, dwData 0x1112131415161718, two bytes.
const Bytes kCopyDataLiteral = {0x4A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // message, reserved
                                0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // wParam
                                0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // lParam -2
                                0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // dwData
                                0x02, 0x00, 0x00, 0x00, 0xAB, 0x00};             // cbData 2, bytes
// WM_SP_MSG, wParam 6, lParam 1, dwData 0x99 (not WM_COPYDATA's, but written
// as given), no data.
const Bytes kSpMsgLiteral = {0x64, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x99, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const std::uint8_t kTwoBytes[] = {0xAB, 0x00};

// A header with `cbdata` and `data` after it, for packets no encoder makes.
Bytes RawPacket(std::uint32_t message, std::uint32_t cbdata, const Bytes& data) {
  Bytes out(rurivo::kPacketHeaderBytes, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(message >> (8 * i));
    out[32 + i] = static_cast<std::uint8_t>(cbdata >> (8 * i));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<Bytes> Encoded(const WindowRequest& request, std::size_t capacity = rurivo::kMaxPacketBytes) {
  Bytes out(capacity + 1, 0xEE);  // one guard byte past the capacity
  const std::size_t size = EncodeRequest(request, out.data(), capacity);
  EXPECT_EQ(out[capacity], 0xEE) << "written past the capacity";
  if (size == 0) return std::nullopt;
  out.resize(size);
  return out;
}

TEST(WindowPacket, RequestsEncodeToTheFixedLayout) {
  const Bytes longest(rurivo::kMaxRequestBytes, 'L');
  struct Case {
    const char* name;
    WindowRequest request;
    std::size_t capacity;
    std::optional<Bytes> packet;  // none: refused, nothing to send
  };
  const Case cases[] = {
      {"copydata",
       {rurivo::kWmCopyData, 0x0102030405060708, -2, 0x1112131415161718, kTwoBytes, 2},
       rurivo::kMaxPacketBytes,
       kCopyDataLiteral},
      {"fields_as_given_on_other_messages",
       {rurivo::kWmSpMsg, 6, 1, 0x99, nullptr, 0},
       rurivo::kMaxPacketBytes,
       kSpMsgLiteral},
      {"header_fits_exactly",
       {rurivo::kWmSpMsg, 6, 1, 0x99, nullptr, 0},
       rurivo::kPacketHeaderBytes,
       kSpMsgLiteral},
      {"longest_data",
       {rurivo::kWmCopyData, 0, 0, 0, longest.data(), longest.size()},
       rurivo::kMaxPacketBytes,
       RawPacket(rurivo::kWmCopyData, 3998, longest)},
      {"data_over_the_limit",
       {rurivo::kWmCopyData, 0, 0, 0, longest.data(), longest.size() + 1},
       rurivo::kMaxPacketBytes + 1,
       std::nullopt},
      {"data_missing_for_its_size",
       {rurivo::kWmCopyData, 0, 0, 0, nullptr, 1},
       rurivo::kMaxPacketBytes,
       std::nullopt},
      {"no_room_for_the_header",
       {rurivo::kWmSpMsg, 6, 1, 0x99, nullptr, 0},
       rurivo::kPacketHeaderBytes - 1,
       std::nullopt},
      {"no_room_for_the_data",
       {rurivo::kWmCopyData, 0, 0, 0, kTwoBytes, 2},
       rurivo::kPacketHeaderBytes + 1,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.request, c.capacity), c.packet);
  }
}

TEST(WindowPacket, RequestsDecodeOrAreRefused) {
  struct Fields {
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
    std::uint64_t dwdata;
    bool has_data;
    Bytes data;
  };
  const Bytes ten(10, 'x');
  const Bytes header = RawPacket(rurivo::kWmSpMsg, 0, {});
  struct Case {
    const char* name;
    Bytes packet;
    std::optional<Fields> request;  // none: answered with -1, not handled
  };
  const Case cases[] = {
      {"copydata", kCopyDataLiteral,
       Fields{rurivo::kWmCopyData, 0x0102030405060708, -2, 0x1112131415161718, true, {0xAB, 0x00}}},
      {"copydata_empty", RawPacket(rurivo::kWmCopyData, 0, {}),
       Fields{rurivo::kWmCopyData, 0, 0, 0, true, {}}},
      {"dwdata_only_on_copydata", kSpMsgLiteral, Fields{rurivo::kWmSpMsg, 6, 1, 0, false, {}}},
      {"longest", RawPacket(rurivo::kWmCopyData, 3998, Bytes(3998, 'L')),
       Fields{rurivo::kWmCopyData, 0, 0, 0, true, Bytes(3998, 'L')}},
      {"data_of_3999_bytes", RawPacket(rurivo::kWmCopyData, 3999, Bytes(3999, 'x')), std::nullopt},
      {"cbdata_above_the_bytes", RawPacket(rurivo::kWmCopyData, 11, ten), std::nullopt},
      {"cbdata_below_the_bytes", RawPacket(rurivo::kWmCopyData, 9, ten), std::nullopt},
      {"cbdata_at_its_largest", RawPacket(rurivo::kWmCopyData, 0xFFFFFFFF, ten), std::nullopt},
      {"header_cut_short", Bytes(header.begin(), header.end() - 1), std::nullopt},
      {"empty_packet", {}, std::nullopt},
      {"data_on_sp_msg", RawPacket(rurivo::kWmSpMsg, 6, Bytes(6, 'x')), std::nullopt},
      {"data_on_command", RawPacket(rurivo::kWmCommand, 1, Bytes{1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRequest request;
    const bool decoded = DecodeRequest(c.packet.data(), c.packet.size(), request);
    ASSERT_EQ(decoded, c.request.has_value());
    if (!decoded) continue;
    const Fields& want = *c.request;
    EXPECT_EQ(request.message, want.message);
    EXPECT_EQ(request.wparam, want.wparam);
    EXPECT_EQ(request.lparam, want.lparam);
    EXPECT_EQ(request.dwdata, want.dwdata);
    // The data is read where it lies in the packet, not copied.
    EXPECT_EQ(request.data, want.has_data ? c.packet.data() + rurivo::kPacketHeaderBytes : nullptr);
    EXPECT_EQ(Bytes(request.data, request.data + request.size), want.data);
  }
}

// What one end writes, the other reads back whole.
TEST(WindowPacket, EncodedRequestsDecodeToThemselves) {
  const Bytes every_byte = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  }();
  const WindowRequest requests[] = {
      {rurivo::kWmCopyData, 0x1122334455667788, -2, 0xA1B2C3D4E5F60718, every_byte.data(), every_byte.size()},
      {rurivo::kWmSpMsg, 6, rurivo::kSpSendCardFrame, 0, nullptr, 0},
      {rurivo::kWmCommand, rurivo::kCmdPortInit, 0, 0, nullptr, 0},
      {0xFFFFFFFF, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(), 0,
       nullptr, 0},
  };
  for (const WindowRequest& sent : requests) {
    SCOPED_TRACE(sent.message);
    const std::optional<Bytes> packet = Encoded(sent);
    ASSERT_TRUE(packet.has_value());
    WindowRequest got;
    ASSERT_TRUE(DecodeRequest(packet->data(), packet->size(), got));
    EXPECT_EQ(got.message, sent.message);
    EXPECT_EQ(got.wparam, sent.wparam);
    EXPECT_EQ(got.lparam, sent.lparam);
    EXPECT_EQ(got.dwdata, sent.dwdata);
    EXPECT_EQ(Bytes(got.data, got.data + got.size), Bytes(sent.data, sent.data + sent.size));
  }
}

TEST(WindowPacket, RepliesAreTheResultInEightBytes) {
  struct Case {
    std::int64_t result;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {rurivo::kPacketRefused, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {-7, {0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x0102030405060708, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {std::numeric_limits<std::int64_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {std::numeric_limits<std::int64_t>::min(), {0, 0, 0, 0, 0, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const platform::posix::ReplyPacket reply = EncodeReply(c.result);
    EXPECT_EQ(Bytes(reply.begin(), reply.end()), c.bytes);
    std::int64_t result = 12345;
    ASSERT_TRUE(DecodeReply(c.bytes.data(), c.bytes.size(), result));
    EXPECT_EQ(result, c.result);
  }
}

TEST(WindowPacket, RepliesOfAnyOtherSizeAreRejected) {
  const Bytes nine(9, 0);
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{9}}) {
    SCOPED_TRACE(size);
    std::int64_t result = 12345;
    EXPECT_FALSE(DecodeReply(nine.data(), size, result));
    EXPECT_EQ(result, 12345) << "left as it was";
  }
}

}  // namespace

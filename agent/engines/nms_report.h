// The NMS report: the 83-byte datagram that tells the network-management
// server that this PC is alive, built from the settings as a pure function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/udp_socket.h"

namespace varnik {

// The datagram: CAT-ID, the PC's address, the version tag, the merchant's
// name, ten blanks and the telephone number, each blank-padded to its width.
inline constexpr std::size_t kNmsReportBytes = 83;
using NmsReport = std::array<std::uint8_t, kNmsReportBytes>;

struct ReportField {
  std::size_t offset;
  std::size_t width;
};
inline constexpr ReportField kReportCatId{0, 10};
inline constexpr ReportField kReportAddress{10, 15};
inline constexpr ReportField kReportVersionTag{25, 14};
inline constexpr ReportField kReportShopName{39, 20};
inline constexpr ReportField kReportFiller{59, 10};
inline constexpr ReportField kReportShopPhone{69, 14};
inline constexpr char kNmsVersionTag[] = "LPC32_S_061031";

// Fills all 83 bytes: blanks, then each value at its field, cut to the
// field's width (a NUL ends a value early).
void BuildNmsReport(std::string_view cat_id, std::string_view pc_address, std::string_view shop_name,
                    std::string_view shop_phone, NmsReport& report);

// 127.0.0.0/8.
bool IsLoopbackAddress(std::string_view dotted);

// Of the addresses the host-name lookup listed, the one the report names:
// the last that is not a loopback address; empty when there is none (the
// reporter then names the local address of its way to the NMS server).
std::string_view ReportAddress(const std::array<platform::Ipv4Text16, platform::kMaxHostAddresses>& addresses,
                               std::size_t count);

}  // namespace varnik

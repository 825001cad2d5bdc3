#include "engines/nms_report.h"

#include <cstring>

namespace varnik {
namespace {

// The value up to its NUL, at most `limit` bytes.
std::string_view Bounded(const char* text, std::size_t limit) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return {text, n};
}

void PutField(NmsReport& report, ReportField field, std::string_view value) {
  std::size_t n = 0;
  while (n < value.size() && n < field.width && value[n] != '\0') ++n;
  std::memcpy(report.data() + field.offset, value.data(), n);
}

}  // namespace

void BuildNmsReport(std::string_view cat_id, std::string_view pc_address, std::string_view shop_name,
                    std::string_view shop_phone, NmsReport& report) {
  report.fill(' ');
  PutField(report, kReportCatId, cat_id);
  PutField(report, kReportAddress, pc_address);
  PutField(report, kReportVersionTag, kNmsVersionTag);
  PutField(report, kReportShopName, shop_name);
  // The filler stays blank.
  PutField(report, kReportShopPhone, shop_phone);
}

bool IsLoopbackAddress(std::string_view dotted) { return dotted.substr(0, 4) == "127."; }

std::string_view ReportAddress(const std::array<platform::Ipv4Text16, platform::kMaxHostAddresses>& addresses,
                               std::size_t count) {
  if (count > addresses.size()) count = addresses.size();
  // The host's own name maps to 127.0.1.1 on Debian: a loopback address
  // tells the NMS server nothing, so the last other one is named.
  for (std::size_t i = count; i-- > 0;) {
    const std::string_view address = Bounded(addresses[i].data(), addresses[i].size() - 1);
    if (!address.empty() && !IsLoopbackAddress(address)) return address;
  }
  return {};
}

}  // namespace varnik

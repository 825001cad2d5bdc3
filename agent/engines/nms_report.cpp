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

std::string_view ReportAddress(const std::array<platform::Ipv4Text16, platform::kMaxHostAddresses>& addresses,
                               std::size_t count) {
  if (count == 0) return {};
  if (count > addresses.size()) count = addresses.size();
  const platform::Ipv4Text16& last = addresses[count - 1];
  return Bounded(last.data(), last.size() - 1);
}

}  // namespace varnik

// The settings record read by both readers from arbitrary bytes: every text
// ends within its buffer, and what the writer makes of what was read reads
// back the same.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stores/settings_store.h"

namespace {

template <std::size_t N>
void CheckEnded(const std::array<char, N>& text) {
  if (strnlen(text.data(), N) >= N) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnik::SettingsRecord record{};
  std::memcpy(record.data(), data, size < varnik::kSettingsRecordBytes ? size : varnik::kSettingsRecordBytes);
  for (const varnik::RecordReader reader : {varnik::RecordReader::kView, varnik::RecordReader::kDialog}) {
    varnik::Settings settings;
    varnik::ParseSettingsRecord(record, reader, settings);
    CheckEnded(settings.m_VanIp);
    CheckEnded(settings.m_NmsIp);
    CheckEnded(settings.m_CatId);
    CheckEnded(settings.m_ShopName);
    CheckEnded(settings.m_ShopPhone);
    CheckEnded(settings.m_Version);
    std::array<char, varnik::kSettingsRecordBytes> written{};
    varnik::FormatSettingsRecord(settings, written);
    varnik::SettingsRecord again{};
    std::memcpy(again.data(), written.data(), written.size());
    varnik::Settings reread;
    varnik::ParseSettingsRecord(again, reader, reread);
    std::array<char, varnik::kSettingsRecordBytes> rewritten{};
    varnik::FormatSettingsRecord(reread, rewritten);
    if (rewritten != written) std::abort();
  }
  return 0;
}

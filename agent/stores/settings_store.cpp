#include "stores/settings_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/install_folder.h"
#include "platform/registry.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {
namespace {

constexpr std::size_t kRegistryValueOffered = 100;

// A number is its slice read as a decimal: blanks skipped, an optional sign,
// the digits up to the first other character; no digits give 0. A zero byte
// ends the slice early.
std::int32_t SliceNumber(const SettingsRecord& record, RecordField field) {
  std::size_t i = field.offset;
  const std::size_t end = field.offset + field.width;
  while (i < end && (record[i] == ' ' || record[i] == '\t')) ++i;
  bool negative = false;
  if (i < end && (record[i] == '+' || record[i] == '-')) negative = record[i++] == '-';
  std::int32_t value = 0;
  for (; i < end && record[i] >= '0' && record[i] <= '9'; ++i) value = value * 10 + (record[i] - '0');
  return negative ? -value : value;
}

// A text is its slice unchanged (trailing blanks included), ending early at
// a zero byte, and at most `take` characters of it.
template <std::size_t N>
void SliceText(const SettingsRecord& record, RecordField field, std::size_t take, std::array<char, N>& out) {
  static_assert(N > 0);
  out.fill('\0');
  const std::size_t limit = std::min({take, field.width, N - 1});
  for (std::size_t i = 0; i < limit && record[field.offset + i] != '\0'; ++i) out[i] = record[field.offset + i];
}

bool AllBlanks(const SettingsRecord& record, std::size_t offset, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (record[offset + i] != ' ') return false;
  }
  return true;
}

void PutText(std::array<char, kSettingsRecordBytes>& record, RecordField field, const char* text) {
  const std::size_t length = strnlen(text, field.width);  // cut to the field
  std::memcpy(record.data() + field.offset, text, length);
}

void PutNumber(std::array<char, kSettingsRecordBytes>& record, RecordField field, std::int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(field.width), value);
  PutText(record, field, digits);
}

std::string SettingsPath(const std::array<char, kHomeDirBytes>& home_dir) {
  return platform::JoinPath(std::string_view(home_dir.data(), strnlen(home_dir.data(), kHomeDirBytes)),
                            rurivo::kSettingsFileName);
}

// Reads "one line of at most 118 characters": the record up to its first
// line end, the rest of the buffer zero. -1 when the file cannot be opened.
long ReadRecord(const std::string& path, SettingsRecord& record) {
  record.fill('\0');
  const long got = platform::ReadFilePrefix(path, record.data(), kSettingsRecordBytes);
  if (got < 0) return -1;
  char* line_end = static_cast<char*>(std::memchr(record.data(), '\n', static_cast<std::size_t>(got)));
  if (line_end != nullptr) {
    std::memset(line_end + 1, 0, static_cast<std::size_t>(record.data() + kSettingsRecordBytes - line_end - 1));
  }
  return got;
}

bool SetHomeDir(std::array<char, kHomeDirBytes>& home_dir, const std::string& folder) {
  if (folder.size() >= kHomeDirBytes) return false;
  home_dir.fill('\0');
  std::memcpy(home_dir.data(), folder.data(), folder.size());
  return true;
}

}  // namespace

void ParseSettingsRecord(const SettingsRecord& record, RecordReader reader, Settings& settings) {
  const bool view = reader == RecordReader::kView;
  const std::size_t address_take = view ? 15 : 20;
  settings.m_PortNumber = SliceNumber(record, kPortField);
  settings.m_BaudRate = SliceNumber(record, kBaudField);
  SliceText(record, kVanIpField, address_take, settings.m_VanIp);
  settings.m_VanPort = SliceNumber(record, kVanPortField);
  SliceText(record, kNmsIpField, address_take, settings.m_NmsIp);
  settings.m_NmsPort = SliceNumber(record, kNmsPortField);
  SliceText(record, kCatIdField, kCatIdField.width, settings.m_CatId);
  SliceText(record, kShopNameField, kShopNameField.width, settings.m_ShopName);
  SliceText(record, kShopPhoneField, kShopPhoneField.width, settings.m_ShopPhone);
  SliceText(record, kVersionField, kVersionField.width, settings.m_Version);
  if (!view) {
    if (AllBlanks(record, kShopNameField.offset, 20)) settings.m_ShopName.fill('\0');
    if (AllBlanks(record, kShopPhoneField.offset, 14)) settings.m_ShopPhone.fill('\0');
  }
}

void FormatSettingsRecord(const Settings& settings, std::array<char, kSettingsRecordBytes>& record) {
  record.fill(' ');
  PutNumber(record, kPortField, settings.m_PortNumber);
  PutNumber(record, kBaudField, settings.m_BaudRate);
  PutText(record, kVanIpField, settings.m_VanIp.data());
  PutNumber(record, kVanPortField, settings.m_VanPort);
  PutText(record, kNmsIpField, settings.m_NmsIp.data());
  PutNumber(record, kNmsPortField, settings.m_NmsPort);
  PutText(record, kCatIdField, settings.m_CatId.data());
  PutText(record, kShopNameField, settings.m_ShopName.data());
  PutText(record, kShopPhoneField, settings.m_ShopPhone.data());
  PutText(record, kVersionField, settings.m_Version.data());
}

int SettingsStore::LoadSettings(std::array<char, kHomeDirBytes>& home_dir, RecordReader reader,
                                Settings& settings) {
  SettingsRecord record{};
  // An install folder too long for the home folder buffer is passed over,
  // as if the file were not there: a cut path would name another folder.
  long got = -1;
  if (SetHomeDir(home_dir, platform::InstallFolder())) got = ReadRecord(SettingsPath(home_dir), record);
  if (got < 0) {
    SetHomeDir(home_dir, ".");
    got = ReadRecord(SettingsPath(home_dir), record);
    if (got < 0) return 0;
  }
  ParseSettingsRecord(record, reader, settings);
  return 1;
}

int SettingsStore::SaveSettings(const std::array<char, kHomeDirBytes>& home_dir, const Settings& settings) {
  std::array<char, kSettingsRecordBytes> record{};
  FormatSettingsRecord(settings, record);
  const std::string path = SettingsPath(home_dir);
  // A file that holds this record already is left as it is: the port
  // initialisation saves the settings at every start-up, mostly unchanged,
  // and a synced write is the slowest thing on that road.
  std::array<char, kSettingsRecordBytes + 1> current{};
  if (platform::ReadFilePrefix(path, current.data(), current.size()) == static_cast<long>(record.size()) &&
      std::equal(record.begin(), record.end(), current.begin())) {
    return 1;
  }
  // The user's settings exist nowhere else: on disk before this returns.
  return platform::ReplaceFile(path, record.data(), record.size(), platform::Durability::kSynced) ==
                 platform::FileResult::kOk
             ? 1
             : 0;
}

int ReadHomeDir(std::array<char, kHomeDirBytes>& buffer, platform::INotifier& notifier) {
  std::array<char, kHomeDirBytes> value{};
  const platform::RegistryStatus status =
      platform::ReadRegistryText(platform::RegistryRoot::kLocalMachine, text::kRegistryKeyPath,
                                 text::kRegistryHomeDirValue, value.data(), value.size(), kRegistryValueOffered);
  if (status == platform::RegistryStatus::kKeyMissing) {
    notifier.ShowMessage(text::kRegistryMissing, rurivo::kAgentWindowTitle);
    return 0;
  }
  if (status != platform::RegistryStatus::kOk) return 0;
  buffer = value;
  return 1;
}

void EstablishHomeDir(std::array<char, kHomeDirBytes>& home_dir, platform::INotifier& notifier) {
  home_dir.fill('\0');
  if (ReadHomeDir(home_dir, notifier) == 0 || home_dir[0] == '\0') SetHomeDir(home_dir, ".");
}

}  // namespace varnik

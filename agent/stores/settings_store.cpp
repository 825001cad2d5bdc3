#include "stores/settings_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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
  for (std::size_t i = 0; i < limit && record[field.offset + i] != '\0'; ++i)
    out[i] = record[field.offset + i];
}

bool AllBlanks(const SettingsRecord& record, std::size_t offset, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (record[offset + i] != ' ') return false;
  }
  return true;
}

// Never past the field: a longer text is cut to it (and reported as too
// long by OverlongSetting, so that it is never saved).
void PutText(std::array<char, kSettingsRecordBytes>& record, RecordField field, const char* text) {
  const std::size_t length = strnlen(text, field.width);
  std::memcpy(record.data() + field.offset, text, length);
}

// The number as the record holds it; its length may exceed the field.
int FormatNumber(std::int32_t value, std::size_t width, char (&digits)[16]) {
  return std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(width), value);
}

void PutNumber(std::array<char, kSettingsRecordBytes>& record, RecordField field, std::int32_t value) {
  char digits[16];
  FormatNumber(value, field.width, digits);
  PutText(record, field, digits);
}

bool NumberFits(std::int32_t value, RecordField field) {
  char digits[16];
  const int length = FormatNumber(value, field.width, digits);
  return length > 0 && static_cast<std::size_t>(length) <= field.width;
}

template <std::size_t N>
bool TextFits(const std::array<char, N>& text, RecordField field) {
  return strnlen(text.data(), N) <= field.width;
}

// A field's bytes: blanks, an optional sign, then decimal digits to its
// end, as the writer's "%0Nd" makes them (and the reader takes them).
bool IsNumberField(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) ++i;
  if (i == bytes.size()) return false;
  for (; i < bytes.size(); ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  }
  return true;
}

std::string_view TrimTrailingBlanks(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

// A dotted IPv4 address (four numbers of 0 to 255 with one to three digits)
// followed by blanks, or blanks alone (no server).
bool IsAddressField(std::string_view bytes) {
  const std::string_view address = TrimTrailingBlanks(bytes);
  if (address.empty()) return true;
  int parts = 0;
  std::size_t i = 0;
  while (i <= address.size()) {
    int value = 0;
    std::size_t digits = 0;
    while (i < address.size() && address[i] >= '0' && address[i] <= '9' && digits < 4) {
      value = value * 10 + (address[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (i == address.size()) break;
    if (address[i] != '.' || parts == 4) return false;
    ++i;
  }
  return parts == 4;
}

// Any byte but a control character: CP949 double-byte characters included.
bool IsTextField(std::string_view bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

constexpr std::array<SettingsField, 10> kAllFields{
    SettingsField::kPort,      SettingsField::kBaud,    SettingsField::kVanIp, SettingsField::kVanPort,
    SettingsField::kNmsIp,     SettingsField::kNmsPort, SettingsField::kCatId, SettingsField::kShopName,
    SettingsField::kShopPhone, SettingsField::kVersion};

bool FieldIsSound(const SettingsRecord& record, SettingsField field) {
  const RecordField place = FieldOf(field);
  const std::string_view bytes(record.data() + place.offset, place.width);
  // The writer fills every byte of the record: a NUL (the end of a short
  // file, or a binary one), CR or LF ends it early.
  if (bytes.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  switch (field) {
    case SettingsField::kPort:
    case SettingsField::kBaud:
    case SettingsField::kVanPort:
    case SettingsField::kNmsPort: return IsNumberField(bytes);
    case SettingsField::kVanIp:
    case SettingsField::kNmsIp: return IsAddressField(bytes);
    case SettingsField::kCatId:
    case SettingsField::kShopName:
    case SettingsField::kShopPhone:
    case SettingsField::kVersion: return IsTextField(bytes);
  }
  return false;
}

// `pattern` with its first `placeholder` replaced by `value`.
std::string Substituted(std::string_view pattern, std::string_view placeholder, std::string_view value) {
  std::string text(pattern);
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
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
    std::memset(line_end + 1, 0,
                static_cast<std::size_t>(record.data() + kSettingsRecordBytes - line_end - 1));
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

RecordField FieldOf(SettingsField field) {
  switch (field) {
    case SettingsField::kPort: return kPortField;
    case SettingsField::kBaud: return kBaudField;
    case SettingsField::kVanIp: return kVanIpField;
    case SettingsField::kVanPort: return kVanPortField;
    case SettingsField::kNmsIp: return kNmsIpField;
    case SettingsField::kNmsPort: return kNmsPortField;
    case SettingsField::kCatId: return kCatIdField;
    case SettingsField::kShopName: return kShopNameField;
    case SettingsField::kShopPhone: return kShopPhoneField;
    case SettingsField::kVersion: return kVersionField;
  }
  return kPortField;
}

const char* FieldName(SettingsField field) {
  switch (field) {
    case SettingsField::kPort: return text::kLabelPort;
    case SettingsField::kBaud: return text::kLabelSpeed;
    case SettingsField::kVanIp: return text::kFieldVanAddress;
    case SettingsField::kVanPort: return text::kFieldVanPort;
    case SettingsField::kNmsIp: return text::kFieldNmsAddress;
    case SettingsField::kNmsPort: return text::kFieldNmsPort;
    case SettingsField::kCatId: return text::kLabelCatId;
    case SettingsField::kShopName: return text::kLabelShopName;
    case SettingsField::kShopPhone: return text::kLabelShopPhone;
    case SettingsField::kVersion: return text::kLabelVersion;
  }
  return "";
}

std::optional<SettingsField> OverlongSetting(const Settings& settings) {
  if (!NumberFits(settings.m_PortNumber, kPortField)) return SettingsField::kPort;
  if (!NumberFits(settings.m_BaudRate, kBaudField)) return SettingsField::kBaud;
  if (!TextFits(settings.m_VanIp, kVanIpField)) return SettingsField::kVanIp;
  if (!NumberFits(settings.m_VanPort, kVanPortField)) return SettingsField::kVanPort;
  if (!TextFits(settings.m_NmsIp, kNmsIpField)) return SettingsField::kNmsIp;
  if (!NumberFits(settings.m_NmsPort, kNmsPortField)) return SettingsField::kNmsPort;
  if (!TextFits(settings.m_CatId, kCatIdField)) return SettingsField::kCatId;
  if (!TextFits(settings.m_ShopName, kShopNameField)) return SettingsField::kShopName;
  if (!TextFits(settings.m_ShopPhone, kShopPhoneField)) return SettingsField::kShopPhone;
  if (!TextFits(settings.m_Version, kVersionField)) return SettingsField::kVersion;
  return std::nullopt;
}

std::string OverlongSettingMessage(SettingsField field) {
  return Substituted(Substituted(text::kSettingTooLong, "%s", FieldName(field)), "%d",
                     std::to_string(FieldOf(field).width));
}

std::optional<SettingsField> CheckSettingsRecord(const SettingsRecord& record) {
  for (const SettingsField field : kAllFields) {
    if (!FieldIsSound(record, field)) return field;
  }
  return std::nullopt;
}

std::string UnusableRecordMessage(SettingsField field) {
  return Substituted(text::kSettingsRecordUnusable, "%s", FieldName(field));
}

bool FormatSettingsRecord(const Settings& settings, std::array<char, kSettingsRecordBytes>& record) {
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
  return !OverlongSetting(settings).has_value();
}

int SettingsStore::LoadSettings(std::array<char, kHomeDirBytes>& home_dir, RecordReader reader,
                                Settings& settings, std::optional<SettingsField>* fault) {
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
  if (fault != nullptr) *fault = CheckSettingsRecord(record);
  return 1;
}

int SettingsStore::SaveSettings(const std::array<char, kHomeDirBytes>& home_dir, const Settings& settings,
                                platform::INotifier* notifier) {
  // A value cut to its field would name another port or server: refused,
  // and the file stays as it was.
  if (const std::optional<SettingsField> overlong = OverlongSetting(settings)) {
    if (notifier != nullptr)
      notifier->ShowMessage(OverlongSettingMessage(*overlong), rurivo::kAgentWindowTitle);
    return 0;
  }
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
  const platform::RegistryStatus status = platform::ReadRegistryText(
      platform::RegistryRoot::kLocalMachine, text::kRegistryKeyPath, text::kRegistryHomeDirValue,
      value.data(), value.size(), kRegistryValueOffered);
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

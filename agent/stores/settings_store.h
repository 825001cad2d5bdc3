// The settings record "lumocfg.ini": one fixed-width record of 118 CP949
// bytes (no line end), read by the view and by the settings dialog, each with
// its own reader, and written by one writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/notifier.h"

namespace varnik {

inline constexpr std::size_t kSettingsRecordBytes = 118;
inline constexpr std::size_t kHomeDirBytes = 256;

// Field positions and widths of the record.
struct RecordField {
  std::size_t offset;
  std::size_t width;
};
inline constexpr RecordField kPortField{0, 2};
inline constexpr RecordField kBaudField{2, 6};
inline constexpr RecordField kVanIpField{8, 20};
inline constexpr RecordField kVanPortField{28, 6};
inline constexpr RecordField kNmsIpField{34, 20};
inline constexpr RecordField kNmsPortField{54, 6};
inline constexpr RecordField kCatIdField{60, 10};
inline constexpr RecordField kShopNameField{70, 20};
inline constexpr RecordField kShopPhoneField{90, 16};
inline constexpr RecordField kVersionField{106, 12};

// The ten settings. Texts are NUL-ended CP949 in buffers one byte longer
// than their field.
struct Settings {
  std::int32_t m_PortNumber = 0;
  std::int32_t m_BaudRate = 0;
  std::array<char, 21> m_VanIp{};
  std::int32_t m_VanPort = 0;
  std::array<char, 21> m_NmsIp{};
  std::int32_t m_NmsPort = 0;
  std::array<char, 11> m_CatId{};
  std::array<char, 21> m_ShopName{};
  std::array<char, 17> m_ShopPhone{};
  std::array<char, 13> m_Version{};
};

// The two readers of the record. The view keeps 15 characters of each
// address (the longest dotted IPv4 address); the dialog keeps all 20, and
// empties a merchant name of 20 blanks and a telephone number whose first 14
// characters are blanks.
enum class RecordReader { kView, kDialog };

// A record as read from the file: up to 118 bytes, the rest zero.
using SettingsRecord = std::array<char, kSettingsRecordBytes + 1>;

// The ten fields of the record, in its order.
enum class SettingsField {
  kPort,
  kBaud,
  kVanIp,
  kVanPort,
  kNmsIp,
  kNmsPort,
  kCatId,
  kShopName,
  kShopPhone,
  kVersion
};
RecordField FieldOf(SettingsField field);
// The field's name as the user knows it from the settings dialog (CP949).
const char* FieldName(SettingsField field);

void ParseSettingsRecord(const SettingsRecord& record, RecordReader reader, Settings& settings);
// Fills all 118 bytes: numbers zero-padded to their width, texts left-aligned
// and padded with blanks. A value longer than its field never spills: it is
// cut to the field here, and the result is false. Such a record is never
// written (SettingsStore::SaveSettings refuses it).
bool FormatSettingsRecord(const Settings& settings, std::array<char, kSettingsRecordBytes>& record);
// The first setting whose value does not fit its field: a number with more
// digits than its width ("%02d" of 123 is three), a text with no NUL within
// its field's width.
std::optional<SettingsField> OverlongSetting(const Settings& settings);
// What the user is told when a value does not fit (CP949).
std::string OverlongSettingMessage(SettingsField field);

// The first field of a record read from the file (up to 118 bytes, the rest
// zero) that is not as the writer makes it: the record ends inside it (an
// empty or cut file, a line end or a NUL byte), a number that is not
// decimal digits (blanks and a sign before them allowed, as the reader
// takes them), an address that is neither a dotted IPv4 address nor blank,
// or a text with a control character. Nothing when the record is sound.
std::optional<SettingsField> CheckSettingsRecord(const SettingsRecord& record);
// What the user is told about a record that is not sound (CP949).
std::string UnusableRecordMessage(SettingsField field);

// The home folder and the settings file, as the view and the dialog use them.
// `home_dir` is the caller's 256-byte home folder buffer.
class SettingsStore {
 public:
  // 1 when a settings file was read (from the install folder, else from
  // "."), 0 when none could be opened; then the fields are left as they were
  // and the home folder is ".".
  // Only a regular file is read: anything else in its place counts as no
  // file. `fault` (may be null) gets the first field of a record read that
  // is not sound (CheckSettingsRecord), nothing otherwise; the record is
  // read all the same.
  static int LoadSettings(std::array<char, kHomeDirBytes>& home_dir, RecordReader reader, Settings& settings,
                          std::optional<SettingsField>* fault = nullptr);
  // 1 when the whole record was written into the home folder's file, 0 when
  // it could not be. The old file survives a failed save untouched. A value
  // that does not fit its field is refused before anything is written: 0,
  // and `notifier` (may be null) tells the user which one.
  static int SaveSettings(const std::array<char, kHomeDirBytes>& home_dir, const Settings& settings,
                          platform::INotifier* notifier = nullptr);
};

// 1 when the registry's HomeDir value was read into `buffer`; 0 otherwise,
// after telling the user that the installation is missing when its key
// cannot be opened.
int ReadHomeDir(std::array<char, kHomeDirBytes>& buffer, platform::INotifier& notifier);

// The home folder at start-up: the registry value, or "." when it cannot be
// read or is empty.
void EstablishHomeDir(std::array<char, kHomeDirBytes>& home_dir, platform::INotifier& notifier);

}  // namespace varnik

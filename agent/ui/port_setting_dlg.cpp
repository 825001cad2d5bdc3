#include "ui/port_setting_dlg.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "engines/server_address.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"
#include "ui/dotted_address.h"
#include "ui/text_fit.h"

namespace varnik {
namespace {

using platform::ControlKind;
using platform::DialogControl;
using Dlg = CPortSettingDlg;

constexpr std::array<std::string_view, Dlg::kListedPorts> kPortEntries{
    "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "COM10"};
constexpr std::array<std::string_view, 7> kSpeedEntries{"1200",  "2400",  "4800",  "9600",
                                                        "19200", "38400", "115200"};
static_assert(kSpeedEntries.size() == Dlg::kSpeeds.size());

// The per-tab table: what each tab shows.
constexpr int kTab0[] = {Dlg::kPortLabel, Dlg::kSpeedLabel, Dlg::kPortList, Dlg::kSpeedList};
constexpr int kTab1[] = {Dlg::kAddressLabel, Dlg::kPortNumberLabel, Dlg::kVanAddress, Dlg::kVanPort};
constexpr int kTab2[] = {Dlg::kAddressLabel, Dlg::kPortNumberLabel, Dlg::kNmsAddress,
                         Dlg::kNmsPort,      Dlg::kCatIdLabel,      Dlg::kCatId};
constexpr int kTab3[] = {Dlg::kShopNameLabel, Dlg::kShopName, Dlg::kShopPhoneLabel, Dlg::kShopPhone};
constexpr int kTabbed[] = {Dlg::kPortLabel,     Dlg::kPortList,        Dlg::kSpeedLabel,     Dlg::kSpeedList,
                           Dlg::kAddressLabel,  Dlg::kPortNumberLabel, Dlg::kVanAddress,     Dlg::kVanPort,
                           Dlg::kNmsAddress,    Dlg::kNmsPort,         Dlg::kCatIdLabel,     Dlg::kCatId,
                           Dlg::kShopNameLabel, Dlg::kShopName,        Dlg::kShopPhoneLabel, Dlg::kShopPhone,
                           Dlg::kVersionLabel,  Dlg::kVersion};

// Room for any entry the fields can hold, with some to spare: a field's
// text longer than its entry is cut to the entry.
constexpr std::size_t kFieldReadBytes = 64;

// The layout of the resource, in dialog units: the tab strip with its page,
// a frame inside the page, the rows of labels and fields, OK and Cancel.
constexpr int kLabelX = 24;
constexpr int kFieldX = 86;
constexpr int kFieldWidth = 150;
constexpr int kNumberWidth = 60;
constexpr int kLabelWidth = 56;
constexpr int kRow1 = 38;
constexpr int kRow2 = 56;
constexpr int kRow3 = 74;
constexpr int kLabelHeight = 10;
constexpr int kFieldHeight = 13;
constexpr int kListHeight = 14;

struct TemplateData {
  std::array<DialogControl, 22> controls{{
      {Dlg::kTabStrip, ControlKind::kTabStrip, {7, 7, 250, 96}, "", {}, 0, 0, true},
      {Dlg::kGroupFrame, ControlKind::kGroupBox, {13, 26, 238, 70}, "", {}, 0, 0, true},
      {Dlg::kPortLabel,
       ControlKind::kLabel,
       {kLabelX, kRow1 + 2, kLabelWidth, kLabelHeight},
       text::kLabelPort,
       {},
       0,
       0,
       true},
      {Dlg::kPortList,
       ControlKind::kDropList,
       {kFieldX, kRow1, kFieldWidth, kListHeight},
       "",
       kPortEntries,
       0,
       0,
       true},
      {Dlg::kSpeedLabel,
       ControlKind::kLabel,
       {kLabelX, kRow2 + 2, kLabelWidth, kLabelHeight},
       text::kLabelSpeed,
       {},
       0,
       0,
       true},
      {Dlg::kSpeedList,
       ControlKind::kDropList,
       {kFieldX, kRow2, kFieldWidth, kListHeight},
       "",
       kSpeedEntries,
       0,
       0,
       true},
      {Dlg::kAddressLabel,
       ControlKind::kLabel,
       {kLabelX, kRow1 + 2, kLabelWidth, kLabelHeight},
       text::kLabelAddress,
       {},
       0,
       0,
       true},
      {Dlg::kPortNumberLabel,
       ControlKind::kLabel,
       {kLabelX, kRow2 + 2, kLabelWidth, kLabelHeight},
       text::kLabelPortNumber,
       {},
       0,
       0,
       true},
      {Dlg::kVanAddress,
       ControlKind::kIpAddress,
       {kFieldX, kRow1, kFieldWidth, kFieldHeight},
       "",
       {},
       0,
       0,
       true},
      {Dlg::kVanPort,
       ControlKind::kNumberEdit,
       {kFieldX, kRow2, kNumberWidth, kFieldHeight},
       "",
       {},
       Dlg::kPortFieldDigits,
       0,
       true},
      {Dlg::kNmsAddress,
       ControlKind::kIpAddress,
       {kFieldX, kRow1, kFieldWidth, kFieldHeight},
       "",
       {},
       0,
       0,
       true},
      {Dlg::kNmsPort,
       ControlKind::kNumberEdit,
       {kFieldX, kRow2, kNumberWidth, kFieldHeight},
       "",
       {},
       Dlg::kPortFieldDigits,
       0,
       true},
      {Dlg::kCatIdLabel,
       ControlKind::kLabel,
       {kLabelX, kRow3 + 2, kLabelWidth, kLabelHeight},
       text::kLabelCatId,
       {},
       0,
       0,
       true},
      {Dlg::kCatId,
       ControlKind::kEdit,
       {kFieldX, kRow3, kFieldWidth, kFieldHeight},
       "",
       {},
       kCatIdField.width,
       0,
       true},
      {Dlg::kShopNameLabel,
       ControlKind::kLabel,
       {kLabelX, kRow1 + 2, kLabelWidth, kLabelHeight},
       text::kLabelShopName,
       {},
       0,
       0,
       true},
      {Dlg::kShopName,
       ControlKind::kEdit,
       {kFieldX, kRow1, kFieldWidth, kFieldHeight},
       "",
       {},
       kShopNameField.width,
       0,
       true},
      {Dlg::kShopPhoneLabel,
       ControlKind::kLabel,
       {kLabelX, kRow2 + 2, kLabelWidth, kLabelHeight},
       text::kLabelShopPhone,
       {},
       0,
       0,
       true},
      {Dlg::kShopPhone,
       ControlKind::kEdit,
       {kFieldX, kRow2, kFieldWidth, kFieldHeight},
       "",
       {},
       kShopPhoneField.width,
       0,
       true},
      {Dlg::kVersionLabel,
       ControlKind::kLabel,
       {kLabelX, kRow3 + 2, kLabelWidth, kLabelHeight},
       text::kLabelVersion,
       {},
       0,
       0,
       false},
      {Dlg::kVersion,
       ControlKind::kEdit,
       {kFieldX, kRow3, kFieldWidth, kFieldHeight},
       "",
       {},
       kVersionField.width,
       0,
       false},
      {platform::kIdOk, ControlKind::kDefaultPushButton, {148, 110, 52, 14}, text::kButtonOk, {}, 0, 0, true},
      {platform::kIdCancel,
       ControlKind::kPushButton,
       {205, 110, 52, 14},
       text::kButtonCancel,
       {},
       0,
       0,
       true},
  }};
  platform::DialogTemplate dialog{Dlg::IDD, text::kPortSettingTitle, 264, 132, controls};
};

bool Contains(std::span<const int> ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The speed's position in the list, or -1 when the list does not have it.
int SpeedPosition(std::int32_t speed) {
  for (std::size_t i = 0; i < Dlg::kSpeeds.size(); ++i) {
    if (Dlg::kSpeeds[i] == speed) return static_cast<int>(i);
  }
  return -1;
}

// A whole number of zero or more, written with up to `max_digits` digits
// (blanks around it allowed, as the framework's reading of a number does).
bool ParseWholeNumber(std::string_view text, int max_digits, std::uint32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > static_cast<std::size_t>(max_digits)) return false;
  std::uint32_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  value = number;
  return true;
}

template <std::size_t N>
void ReadTextEntry(platform::IDialogControls& controls, int id, std::array<char, N>& entry) {
  char field[kFieldReadBytes] = {};
  const std::size_t n = controls.GetText(id, field, sizeof field);
  CopyFitted(std::string_view(field, std::min(n, sizeof field - 1)), entry);
}

template <std::size_t N, std::size_t M>
void CopyText(const std::array<char, N>& from, std::array<char, M>& to) {
  CopyFitted(TextOf(from), to);
}

template <std::size_t N>
void BlankControlCharacters(std::array<char, N>& text) {
  for (char& c : text) {
    if (c == '\0') return;
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
}

}  // namespace

CPortSettingDlg::CPortSettingDlg(const std::array<char, kHomeDirBytes>& view_home_dir)
    : m_HomeDir(view_home_dir) {
  if (LoadSettings() == 1) {
    m_PortPosition = m_Settings.m_PortNumber - 1;
    // A speed not in the list leaves the position as it was.
    const int speed = SpeedPosition(m_Settings.m_BaudRate);
    if (speed >= 0) m_SpeedPosition = speed;
  }
  m_CurrentTab = 0;
}

const platform::DialogTemplate& CPortSettingDlg::Template() {
  static const TemplateData data;
  return data.dialog;
}

std::span<const int> CPortSettingDlg::ControlsOfTab(int tab) {
  switch (tab) {
    case 0: return kTab0;
    case 1: return kTab1;
    case 2: return kTab2;
    case 3: return kTab3;
    default: return {};
  }
}

std::span<const int> CPortSettingDlg::TabbedControls() { return kTabbed; }

int CPortSettingDlg::LoadSettings() {
  m_Loaded = SettingsStore::LoadSettings(m_HomeDir, RecordReader::kDialog, m_Settings) == 1;
  return m_Loaded ? 1 : 0;
}

int CPortSettingDlg::SaveSettings() {
  // No settings file was found anywhere: the new one goes into the install
  // folder if it can, where every load looks first, else into ".".
  if (!m_Loaded) {
    std::array<char, kHomeDirBytes> install{};
    const std::string folder = platform::InstallFolder();
    if (folder.size() < install.size()) {
      folder.copy(install.data(), folder.size());
      if (SettingsStore::SaveSettings(install, m_Settings) == 1) {
        m_HomeDir = install;
        m_Loaded = true;
        return 1;
      }
    }
  }
  return SettingsStore::SaveSettings(m_HomeDir, m_Settings);
}

bool CPortSettingDlg::OnInitDialog(platform::IDialogControls& controls) {
  controls.SetListSelection(kPortList, m_PortPosition);
  controls.SetListSelection(kSpeedList, m_SpeedPosition);
  // An address that sets no server ("0.0.0.0" of older Windows builds) is
  // an empty field, as blanks are.
  controls.SetText(kVanAddress, TextOf(AddressForField(ServerAddress(TextOf(m_Settings.m_VanIp)))));
  controls.SetText(kNmsAddress, TextOf(AddressForField(ServerAddress(TextOf(m_Settings.m_NmsIp)))));
  m_VanPortEntry = static_cast<std::uint32_t>(m_Settings.m_VanPort);
  m_NmsPortEntry = static_cast<std::uint32_t>(m_Settings.m_NmsPort);
  CopyText(m_Settings.m_CatId, m_CatIdEntry);
  // The record pads the name and the telephone number with blanks: shown
  // with them, a field at its byte width would refuse every key. They are
  // shown without, and the save pads them again to the same bytes.
  CopyFitted(TrimTrailingBlanks(TextOf(m_Settings.m_ShopName)), m_ShopNameEntry);
  CopyFitted(TrimTrailingBlanks(TextOf(m_Settings.m_ShopPhone)), m_ShopPhoneEntry);
  CopyText(m_Settings.m_Version, m_VersionEntry);
  FillControls(controls);
  static constexpr std::array<const char*, kTabCount> kCaptions{text::kTabPort, text::kTabServer,
                                                                text::kTabNms, text::kTabNmsInfo};
  for (int i = 0; i < kTabCount; ++i)
    controls.InsertTab(kTabStrip, i, kCaptions[static_cast<std::size_t>(i)]);
  ShowTab(controls);
  return true;
}

void CPortSettingDlg::FillControls(platform::IDialogControls& controls) const {
  char number[16] = {};
  std::snprintf(number, sizeof number, "%u", m_VanPortEntry);
  controls.SetText(kVanPort, number);
  std::snprintf(number, sizeof number, "%u", m_NmsPortEntry);
  controls.SetText(kNmsPort, number);
  controls.SetText(kCatId, TextOf(m_CatIdEntry));
  controls.SetText(kShopName, TextOf(m_ShopNameEntry));
  controls.SetText(kShopPhone, TextOf(m_ShopPhoneEntry));
  controls.SetText(kVersion, TextOf(m_VersionEntry));
}

void CPortSettingDlg::OnSelectionChanged(int id, platform::IDialogControls& controls) {
  switch (id) {
    case kPortList: {
      const int index = controls.ListSelection(kPortList);
      if (index < 0) return;
      m_Settings.m_PortNumber = index + 1;
      m_PortPosition = index;
      return;
    }
    case kSpeedList: {
      const int index = controls.ListSelection(kSpeedList);
      if (index < 0) return;
      char entry[16] = {};
      controls.ListItemText(kSpeedList, index, entry, sizeof entry);
      std::uint32_t speed = 0;
      if (!ParseWholeNumber(entry, 9, speed)) return;
      m_Settings.m_BaudRate = static_cast<std::int32_t>(speed);
      m_SpeedPosition = index;
      return;
    }
    case kTabStrip:
      m_CurrentTab = controls.TabSelection(kTabStrip);
      ShowTab(controls);
      return;
    default: return;
  }
}

void CPortSettingDlg::ShowTab(platform::IDialogControls& controls) const {
  const std::span<const int> shown = ControlsOfTab(m_CurrentTab);
  for (const int id : TabbedControls()) controls.ShowControl(id, Contains(shown, id));
}

bool CPortSettingDlg::ReadPortEntry(platform::IDialogControls& controls, int id, std::uint32_t& entry) const {
  char field[kFieldReadBytes] = {};
  controls.GetText(id, field, sizeof field);
  if (ParseWholeNumber(field, kPortFieldDigits, entry)) return true;
  controls.MessageBox(text::kPositiveInteger, rurivo::kAgentWindowTitle);
  controls.SetFocus(id);
  return false;
}

bool CPortSettingDlg::AddressInRange(platform::IDialogControls& controls, int id) const {
  char field[kFieldReadBytes] = {};
  controls.GetText(id, field, sizeof field);
  const std::string_view part = PartOutOfRange(field);
  if (part.empty()) return true;
  // Told, never changed: the field keeps what was typed until it is corrected.
  FixedText<96> message;
  message.AppendFormatted(text::kAddressPartRange, part.substr(0, 8));
  controls.MessageBox(message.view(), rurivo::kAgentWindowTitle);
  controls.SetFocus(id);
  return false;
}

bool CPortSettingDlg::ReadEntries(platform::IDialogControls& controls) {
  if (!ReadPortEntry(controls, kVanPort, m_VanPortEntry)) return false;
  if (!ReadPortEntry(controls, kNmsPort, m_NmsPortEntry)) return false;
  ReadTextEntry(controls, kCatId, m_CatIdEntry);
  ReadTextEntry(controls, kShopName, m_ShopNameEntry);
  ReadTextEntry(controls, kShopPhone, m_ShopPhoneEntry);
  ReadTextEntry(controls, kVersion, m_VersionEntry);
  return true;
}

bool CPortSettingDlg::OnOK(platform::IDialogControls& controls) {
  // A port field without a whole number keeps the dialog open and saves
  // nothing: the record is written only from a complete, valid set of
  // entries, so that a Cancel after the message leaves the file as it was.
  if (!ReadEntries(controls)) return false;
  if (!AddressInRange(controls, kVanAddress) || !AddressInRange(controls, kNmsAddress)) return false;
  m_Settings.m_VanPort = static_cast<std::int32_t>(m_VanPortEntry);
  m_Settings.m_NmsPort = static_cast<std::int32_t>(m_NmsPortEntry);
  char field[kFieldReadBytes] = {};
  // A field that sets no server (empty, or 0.0.0.0) is saved as blanks.
  controls.GetText(kVanAddress, field, sizeof field);
  CopyFitted(ServerAddress(TextOf(AddressFromField(field))), m_Settings.m_VanIp);
  controls.GetText(kNmsAddress, field, sizeof field);
  CopyFitted(ServerAddress(TextOf(AddressFromField(field))), m_Settings.m_NmsIp);
  CopyText(m_CatIdEntry, m_Settings.m_CatId);
  CopyText(m_ShopNameEntry, m_Settings.m_ShopName);
  CopyText(m_ShopPhoneEntry, m_Settings.m_ShopPhone);
  CopyText(m_VersionEntry, m_Settings.m_Version);
  // A control character (a TAB) makes the start-up check find the record
  // damaged: it is saved as a blank, so that OK leaves a sound record even
  // for the Version, which the dialog never shows.
  BlankControlCharacters(m_Settings.m_CatId);
  BlankControlCharacters(m_Settings.m_ShopName);
  BlankControlCharacters(m_Settings.m_ShopPhone);
  BlankControlCharacters(m_Settings.m_Version);
  // A file that cannot be written is not reported; the values still reach
  // the view when the dialog closes with OK.
  SaveSettings();
  return true;
}

void CPortSettingDlg::OnCancel(platform::IDialogControls& /*controls*/) {}

}  // namespace varnik

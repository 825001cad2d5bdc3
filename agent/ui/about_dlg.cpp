#include "ui/about_dlg.h"

#include <cstdio>

#include "engines/server_address.h"
#include "texts/varnik_texts.h"

namespace varnik {
namespace {

using platform::ControlKind;

// "address:port", or the word for none when no address is set (blanks, or
// "0.0.0.0"): the port alone (the record's default) names no server.
FixedText<40> ServerText(std::string_view ip, std::int32_t port) {
  FixedText<40> out;
  const std::string_view address = ServerAddress(ip);
  if (address.empty()) {
    out.Append(text::kAboutNone);
    return out;
  }
  char number[16] = {};
  std::snprintf(number, sizeof number, ":%d", static_cast<int>(port));
  out.Append(address);
  out.Append(number);
  return out;
}

constexpr int kLineHeight = 11;
constexpr int kTextX = 42;
constexpr int kTop = 10;

}  // namespace

CAboutDlg::CAboutDlg(const AboutFacts& facts) {
  m_Lines[0].AppendFormatted(text::kAboutNameVersion, facts.version);
  m_Lines[1].AppendFormatted(
      text::kAboutPort, facts.open_port.empty() ? std::string_view(text::kAboutPortClosed) : facts.open_port);
  m_Lines[2].AppendFormatted(text::kAboutVan, ServerText(facts.van_ip, facts.van_port).view());
  m_Lines[3].AppendFormatted(text::kAboutNms, ServerText(facts.nms_ip, facts.nms_port).view());
  char when[32] = {};
  if (facts.answered) {
    const platform::LocalTime& t = facts.last_answer;
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
  }
  m_Lines[4].AppendFormatted(text::kAboutLastAnswer,
                             facts.answered ? std::string_view(when) : text::kAboutNone);

  m_Controls[0] = {kIconControl, ControlKind::kIcon, {10, kTop, 21, 20}, "", {}, 0, 132, true};
  for (int i = 0; i < kLineCount; ++i) {
    // The name and version, then a gap, then the facts.
    const int y = kTop + i * kLineHeight + (i > 0 ? 6 : 0);
    m_Controls[static_cast<std::size_t>(i) + 1] = {kFirstLine + i,
                                                   ControlKind::kLabel,
                                                   {kTextX, y, 170, 10},
                                                   m_Lines[static_cast<std::size_t>(i)].view(),
                                                   {},
                                                   0,
                                                   0,
                                                   true};
  }
  const int button_y = kTop + kLineCount * kLineHeight + 14;
  m_Controls[kLineCount + 1] = {platform::kIdOk,
                                ControlKind::kDefaultPushButton,
                                {165, button_y, 50, 14},
                                text::kButtonOk,
                                {},
                                0,
                                0,
                                true};
  m_Dialog = {IDD, text::kAboutTitle, 222, button_y + 22, m_Controls};
}

bool CAboutDlg::OnInitDialog(platform::IDialogControls& /*controls*/) { return true; }
void CAboutDlg::OnSelectionChanged(int /*id*/, platform::IDialogControls& /*controls*/) {}
bool CAboutDlg::OnOK(platform::IDialogControls& /*controls*/) { return true; }
void CAboutDlg::OnCancel(platform::IDialogControls& /*controls*/) {}

}  // namespace varnik

// The About box (dialog 100): the program's name and version and, below
// them, what a merchant or a support desk asks first: the terminal's open
// port, the VAN and NMS servers, and when the terminal last answered.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/dialog.h"
#include "ui/text_fit.h"

namespace varnik {

// What the About box shows, taken from the agent when the box opens.
struct AboutFacts {
  std::string_view version;    // the program's version, e.g. "0.1.0"
  std::string_view open_port;  // the terminal port's name, empty when none is open
  std::string_view van_ip;     // the settings' VAN and NMS servers (trailing blanks allowed)
  std::int32_t van_port = 0;
  std::string_view nms_ip;
  std::int32_t nms_port = 0;
  bool answered = false;  // the terminal has answered since the agent started
  platform::LocalTime last_answer{};
};

class CAboutDlg final : public platform::IDialogHandler {
 public:
  static constexpr int IDD = 100;
  static constexpr int kLineCount = 5;
  // The icon, one label per line, and OK.
  static constexpr int kIconControl = 1000;
  static constexpr int kFirstLine = 1001;
  using Line = FixedText<96>;

  explicit CAboutDlg(const AboutFacts& facts);
  CAboutDlg(const CAboutDlg&) = delete;
  CAboutDlg& operator=(const CAboutDlg&) = delete;

  // Points into this object: valid while it lives.
  const platform::DialogTemplate& Template() const { return m_Dialog; }
  const std::array<Line, kLineCount>& lines() const { return m_Lines; }

  bool OnInitDialog(platform::IDialogControls& controls) override;
  void OnSelectionChanged(int id, platform::IDialogControls& controls) override;
  bool OnOK(platform::IDialogControls& controls) override;
  void OnCancel(platform::IDialogControls& controls) override;

 private:
  std::array<Line, kLineCount> m_Lines;
  std::array<platform::DialogControl, kLineCount + 2> m_Controls{};
  platform::DialogTemplate m_Dialog;
};

}  // namespace varnik

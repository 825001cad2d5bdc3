#include "ui/about_dlg.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_dialog_controls.h"
#include "ui_expected_texts.h"

namespace {

varnik::AboutFacts Facts() {
  varnik::AboutFacts facts;
  facts.version = "0.1.0";
  facts.open_port = "COM3";
  facts.van_ip = "192.168.1.10   ";
  facts.van_port = 5000;
  facts.nms_ip = "10.0.0.2";
  facts.nms_port = 9000;
  facts.answered = true;
  facts.last_answer = {2024, 3, 5, 9, 7, 3};
  return facts;
}

std::string Line(const varnik::CAboutDlg& about, int i) {
  return std::string(about.lines()[static_cast<std::size_t>(i)].view());
}

TEST(AboutDlg, ShowsNameAndVersionThenPortServersAndLastAnswer) {
  const varnik::CAboutDlg about(Facts());
  EXPECT_EQ(Line(about, 0).rfind("Varnik", 0), 0u);
  EXPECT_NE(Line(about, 0).find("0.1.0"), std::string::npos);
  EXPECT_NE(Line(about, 1).find("COM3"), std::string::npos);
  EXPECT_NE(Line(about, 2).find("VAN"), std::string::npos);
  EXPECT_NE(Line(about, 2).find("192.168.1.10:5000"), std::string::npos) << Line(about, 2);
  EXPECT_NE(Line(about, 3).find("NMS"), std::string::npos);
  EXPECT_NE(Line(about, 3).find("10.0.0.2:9000"), std::string::npos);
  EXPECT_NE(Line(about, 4).find("2024-03-05 09:07:03"), std::string::npos) << Line(about, 4);
}

TEST(AboutDlg, SaysSoWhenThereIsNoPortNoServerAndNoAnswer) {
  varnik::AboutFacts facts = Facts();
  facts.open_port = "";
  facts.van_ip = "               ";
  facts.van_port = 0;
  facts.answered = false;
  const varnik::CAboutDlg about(facts);
  EXPECT_EQ(Line(about, 1).find("COM"), std::string::npos);
  const std::string none = ui_expected::kNone;
  EXPECT_EQ(Line(about, 2).substr(Line(about, 2).size() - none.size()), none) << Line(about, 2);
  EXPECT_EQ(Line(about, 2).find(':', Line(about, 2).size() - none.size()), std::string::npos);
  EXPECT_EQ(Line(about, 4).substr(Line(about, 4).size() - none.size()), none);
  EXPECT_NE(Line(about, 3).find("10.0.0.2:9000"), std::string::npos);
}

// A server line names a server only when its address is set; a port
// alone (the record keeps one when the address is blank) is not shown.
struct ServerCase {
  const char* name;
  const char* ip;
  std::int32_t port;
  const char* shown;  // nullptr: the word for none
};

class AboutServerLine : public ::testing::TestWithParam<ServerCase> {};

TEST_P(AboutServerLine, NamesTheServerOrSaysNoneIsSet) {
  for (const int line : {2, 3}) {
    varnik::AboutFacts facts = Facts();
    (line == 2 ? facts.van_ip : facts.nms_ip) = GetParam().ip;
    (line == 2 ? facts.van_port : facts.nms_port) = GetParam().port;
    const varnik::CAboutDlg about(facts);
    const std::string text = Line(about, line);
    const std::string shown = GetParam().shown != nullptr ? GetParam().shown : ui_expected::kNone;
    ASSERT_GE(text.size(), shown.size());
    EXPECT_EQ(text.substr(text.size() - shown.size()), shown) << text;
    if (GetParam().shown == nullptr) {
      EXPECT_EQ(text.find(':', text.size() - shown.size() - 1), std::string::npos) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutServerLine,
    ::testing::Values(ServerCase{"NoAddressNoPort", "", 0, nullptr},
                      ServerCase{"NoAddressWithPort", "", 9, nullptr},
                      ServerCase{"BlanksWithPort", "                    ", 9, nullptr},
                      // What older Windows builds wrote for an empty field.
                      ServerCase{"WindowsEmptyFieldWithPort", "0.0.0.0             ", 9, nullptr},
                      ServerCase{"AddressAndPort", "10.0.0.2", 9, "10.0.0.2:9"},
                      ServerCase{"PaddedAddress", "10.0.0.2            ", 9000, "10.0.0.2:9000"}),
    [](const ::testing::TestParamInfo<ServerCase>& server) { return server.param.name; });

TEST(AboutDlg, ItsTemplateHasTheIconTheLinesAndOk) {
  const varnik::CAboutDlg about(Facts());
  const platform::DialogTemplate& dialog = about.Template();
  EXPECT_EQ(std::string(dialog.title), ui_expected::kAboutTitle);
  ASSERT_EQ(dialog.controls.size(), 7u);
  EXPECT_EQ(dialog.controls[0].kind, platform::ControlKind::kIcon);
  EXPECT_EQ(dialog.controls[0].resource, 132);
  for (int i = 0; i < varnik::CAboutDlg::kLineCount; ++i) {
    EXPECT_EQ(dialog.controls[static_cast<std::size_t>(i) + 1].text,
              about.lines()[static_cast<std::size_t>(i)].view());
  }
  EXPECT_EQ(dialog.controls[6].id, platform::kIdOk);
  EXPECT_EQ(dialog.controls[6].kind, platform::ControlKind::kDefaultPushButton);
  varnik::CAboutDlg handler(Facts());
  ui_test::FakeDialogControls controls(handler.Template());
  EXPECT_TRUE(handler.OnInitDialog(controls));
  EXPECT_TRUE(handler.OnOK(controls));
}

}  // namespace

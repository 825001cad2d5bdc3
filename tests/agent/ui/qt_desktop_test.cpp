// The desktop's widgets under Qt's offscreen platform: the settings dialog
// drawn from its template with the real dialog logic behind it, the About
// box, the tray's pop-up menu and the message box. What a user does is done
// with QTest on the widgets themselves.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QValidator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/text_codec.h"
#include "platform/tray.h"
#include "qt/qt_dialog.h"
#include "test_support.h"
#include "texts/varnik_texts.h"
#include "ui/about_dlg.h"
#include "ui/menu_resources.h"
#include "ui/port_setting_dlg.h"
#include "ui_expected_texts.h"

// Under LeakSanitizer: fontconfig keeps a cache for the life of the process
// that it never frees (it is reachable only from inside the library).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using Dlg = varnik::CPortSettingDlg;

QApplication& Application() {
  static int argc = 1;
  static char name[] = "qt_desktop_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The boxes' words, as the desktop agent gives them at its start.
    platform::SetBoxButtonTexts(varnik::text::kButtonOk, varnik::text::kButtonCancel);
    return new QApplication(argc, argv);
  }();
  return *application;
}

QString Utf8(const std::string& cp949) { return QString::fromStdString(platform::Cp949ToUtf8(cp949)); }

std::string Pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

const std::string kRecord = "03115200" + Pad("192.168.1.10", 20) + "005000" + Pad("10.0.0.2", 20) + "009000" +
                            "A123456789" + Pad("SHOP", 20) + Pad("0212345678", 16) + Pad("V1", 12);

// Runs `act` as soon as the loop of a modal box or menu that the next call
// opens is up (the widget that has the modal focus or the pop-up).
void WhenUp(std::function<void()> act) { QTimer::singleShot(0, &Application(), std::move(act)); }

class QtDesktopTest : public ::testing::Test {
 protected:
  QtDesktopTest() {
    Application();
    std::filesystem::create_directories(dir_.File("install"));
    WriteFile(SettingsFile(), kRecord);
  }

  std::string SettingsFile() const { return dir_.File("install/lumocfg.ini"); }

  // The dialog as the agent opens it: filled from the record, on screen.
  static void Show(platform::qt::TemplateDialog& dialog) {
    dialog.Initialize();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  void ClickTab(platform::qt::TemplateDialog& dialog, int tab) {
    auto* tabs = Widget<QTabBar>(dialog, Dlg::kTabStrip);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
  }

  template <typename W>
  W* Widget(platform::qt::TemplateDialog& dialog, int id) {
    auto* widget = qobject_cast<W*>(dialog.Control(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }

  TempDir dir_;
  ScopedEnv install_{"RURIVO_D1_DIR", dir_.File("install").c_str()};
  std::array<char, varnik::kHomeDirBytes> home_{'.'};
};

TEST_F(QtDesktopTest, EachTabShowsTheControlsOfItsRowAndTheModelFollows) {
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  ASSERT_NO_FATAL_FAILURE(Show(dialog));
  EXPECT_EQ(dialog.windowTitle(), Utf8(ui_expected::kDialogTitle));
  auto* tabs = Widget<QTabBar>(dialog, Dlg::kTabStrip);
  ASSERT_EQ(tabs->count(), 4);
  for (int tab : {1, 2, 3, 0}) {
    EXPECT_EQ(tabs->tabText(tab), Utf8(ui_expected::kTabs[tab]));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    EXPECT_EQ(model.current_tab(), tab);
    const auto shown = Dlg::ControlsOfTab(tab);
    for (const int id : Dlg::TabbedControls()) {
      const bool expected = std::find(shown.begin(), shown.end(), id) != shown.end();
      EXPECT_EQ(dialog.Control(id)->isVisible(), expected) << "tab " << tab << " control " << id;
    }
    for (const int always :
         {int{Dlg::kTabStrip}, int{Dlg::kGroupFrame}, platform::kIdOk, platform::kIdCancel}) {
      EXPECT_TRUE(dialog.Control(always)->isVisible()) << always;
    }
  }
}

TEST_F(QtDesktopTest, TheRecordFillsTheWidgetsAndAChosenPortReachesTheModelAndTheFile) {
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  ASSERT_NO_FATAL_FAILURE(Show(dialog));
  auto* ports = Widget<QComboBox>(dialog, Dlg::kPortList);
  EXPECT_EQ(ports->currentText(), "COM3");
  EXPECT_EQ(Widget<QComboBox>(dialog, Dlg::kSpeedList)->currentText(), "115200");
  EXPECT_EQ(Widget<QLineEdit>(dialog, Dlg::kVanAddress)->text(), "192.168.1.10");
  EXPECT_EQ(Widget<QLineEdit>(dialog, Dlg::kVanPort)->text(), "5000");
  // The name is shown without the blanks that pad it in the record.
  EXPECT_EQ(Widget<QLineEdit>(dialog, Dlg::kShopName)->text(), "SHOP");
  // The user moves the list on by one: COM4.
  ports->setFocus();
  QTest::keyClick(ports, Qt::Key_Down);
  EXPECT_EQ(ports->currentText(), "COM4");
  EXPECT_EQ(model.PortNumber(), 4);
  QTest::mouseClick(Widget<QPushButton>(dialog, platform::kIdOk), Qt::LeftButton);
  EXPECT_EQ(dialog.closed_with(), platform::kIdOk);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ReadFile(SettingsFile()).substr(0, 2), "04");
}

// The telephone number at its field's whole width once padded, as the
// merchant meets it: keys typed after it and before the name are taken.
TEST_F(QtDesktopTest, KeysTypedAfterTheTelephoneNumberAndBeforeTheNameAreTakenAndSavedAtTheirWidths) {
  std::string record = kRecord;
  record.replace(90, 16, Pad("021234567", 16));
  WriteFile(SettingsFile(), record);
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  ASSERT_NO_FATAL_FAILURE(Show(dialog));
  ClickTab(dialog, 3);
  auto* phone = Widget<QLineEdit>(dialog, Dlg::kShopPhone);
  auto* name = Widget<QLineEdit>(dialog, Dlg::kShopName);
  EXPECT_EQ(phone->text(), "021234567");
  phone->setFocus();
  QTest::keyClick(phone, Qt::Key_End);
  QTest::keyClicks(phone, "8");
  EXPECT_EQ(phone->text(), "0212345678");
  name->setFocus();
  QTest::keyClick(name, Qt::Key_Home);
  // A Korean syllable as an input method hands it over, then a blank.
  QKeyEvent syllable(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xEC\x83\x88"));  // "새"
  QApplication::sendEvent(name, &syllable);
  QTest::keyClick(name, Qt::Key_Space);
  EXPECT_EQ(name->text(), QString::fromUtf8("\xEC\x83\x88 SHOP"));
  QTest::mouseClick(Widget<QPushButton>(dialog, platform::kIdOk), Qt::LeftButton);
  EXPECT_EQ(dialog.closed_with(), platform::kIdOk);
  record.replace(70, 20, Pad(platform::Utf8ToCp949("\xEC\x83\x88 SHOP"), 20));
  record.replace(90, 16, Pad("0212345678", 16));
  EXPECT_EQ(ReadFile(SettingsFile()), record);
}

TEST_F(QtDesktopTest, AnUnchangedOkSavesTheRecordByteForByte) {
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  ASSERT_NO_FATAL_FAILURE(Show(dialog));
  QTest::mouseClick(Widget<QPushButton>(dialog, platform::kIdOk), Qt::LeftButton);
  EXPECT_EQ(dialog.closed_with(), platform::kIdOk);
  EXPECT_EQ(ReadFile(SettingsFile()), kRecord);
}

TEST_F(QtDesktopTest, AnAddressPartAbove255IsKeptAsTypedShownInRedAndRefusedByOk) {
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  ASSERT_NO_FATAL_FAILURE(Show(dialog));
  ClickTab(dialog, 1);
  auto* address = Widget<QLineEdit>(dialog, Dlg::kVanAddress);
  const QColor normal = address->palette().color(QPalette::Text);
  address->clear();
  QTest::keyClicks(address, "300.1.2.3");
  EXPECT_EQ(address->text(), "300.1.2.3") << "never changed into another address";
  EXPECT_EQ(address->palette().color(QPalette::Text), QColor(Qt::red));
  QString shown_text;
  QString shown_button;
  WhenUp([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown_text = box->text();
    shown_button = box->buttons().size() == 1 ? box->buttons()[0]->text() : QString();
    box->accept();
  });
  QTest::mouseClick(Widget<QPushButton>(dialog, platform::kIdOk), Qt::LeftButton);
  EXPECT_TRUE(shown_text.startsWith("300")) << shown_text.toStdString();
  EXPECT_TRUE(shown_text.contains("255")) << shown_text.toStdString();
  EXPECT_EQ(shown_button, Utf8(ui_expected::kButtonOk));
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
  EXPECT_EQ(dialog.focusWidget(), address);
  EXPECT_EQ(address->text(), "300.1.2.3");
  EXPECT_EQ(ReadFile(SettingsFile()), kRecord) << "nothing saved";
  // Corrected, it is black again and saved.
  QTest::keyClick(address, Qt::Key_Home);
  QTest::keyClick(address, Qt::Key_Delete);
  EXPECT_EQ(address->text(), "00.1.2.3");
  QTest::keyClick(address, Qt::Key_Delete);
  QTest::keyClicks(address, "2");
  EXPECT_EQ(address->text(), "20.1.2.3");
  EXPECT_EQ(address->palette().color(QPalette::Text), normal);
  QTest::mouseClick(Widget<QPushButton>(dialog, platform::kIdOk), Qt::LeftButton);
  EXPECT_EQ(dialog.closed_with(), platform::kIdOk);
  EXPECT_EQ(ReadFile(SettingsFile()).substr(8, 20), Pad("20.1.2.3", 20));
}

TEST_F(QtDesktopTest, CancelAndEscapeCloseWithCancelAndSaveNothing) {
  for (const bool escape : {false, true}) {
    Dlg model(home_);
    platform::qt::TemplateDialog dialog(Dlg::Template(), model);
    ASSERT_NO_FATAL_FAILURE(Show(dialog));
    Widget<QComboBox>(dialog, Dlg::kPortList)->setCurrentIndex(0);
    EXPECT_EQ(model.PortNumber(), 1);
    if (escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      QTest::mouseClick(Widget<QPushButton>(dialog, platform::kIdCancel), Qt::LeftButton);
    }
    EXPECT_EQ(dialog.closed_with(), platform::kIdCancel) << escape;
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(ReadFile(SettingsFile()), kRecord);
  }
}

TEST_F(QtDesktopTest, AnEmptyPortFieldShowsTheMessageOverTheDialogWhichStaysOpen) {
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  ASSERT_NO_FATAL_FAILURE(Show(dialog));
  ClickTab(dialog, 1);
  auto* van_port = Widget<QLineEdit>(dialog, Dlg::kVanPort);
  van_port->clear();
  QString shown_text;
  QString shown_title;
  QString shown_button;
  WhenUp([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown_text = box->text();
    shown_title = box->windowTitle();
    shown_button = box->buttons().size() == 1 ? box->buttons()[0]->text() : QString();
    box->accept();
  });
  QTest::mouseClick(Widget<QPushButton>(dialog, platform::kIdOk), Qt::LeftButton);
  EXPECT_EQ(shown_text, Utf8(ui_expected::kPositiveInteger));
  EXPECT_EQ(shown_title, "Varnik");
  EXPECT_EQ(shown_button, Utf8(ui_expected::kButtonOk));
  EXPECT_EQ(dialog.closed_with(), platform::kDialogEnded);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), van_port) << "the field with the error has the focus";
  EXPECT_EQ(ReadFile(SettingsFile()), kRecord);

  QTest::keyClicks(van_port, "6001");
  QTest::keyClick(&dialog, Qt::Key_Return);  // OK is the default button
  EXPECT_EQ(dialog.closed_with(), platform::kIdOk);
  EXPECT_EQ(ReadFile(SettingsFile()).substr(28, 6), "006001");
}

TEST_F(QtDesktopTest, TheFieldsTakeOnlyWhatTheirRecordFieldsCanHold) {
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  dialog.Initialize();
  int position = 0;
  QString text;
  const QValidator* address = Widget<QLineEdit>(dialog, Dlg::kVanAddress)->validator();
  ASSERT_NE(address, nullptr);
  for (const char* good : {"192.168.1.10", "0.0.0.0", "255.255.255.255"}) {
    text = good;
    EXPECT_EQ(address->validate(text, position), QValidator::Acceptable) << good;
  }
  for (const char* partial : {"", "192.168.", "10"}) {
    text = partial;
    EXPECT_EQ(address->validate(text, position), QValidator::Intermediate) << partial;
  }
  for (const char* bad : {"1.2.3.4.5", "a.b.c.d", "1,2,3,4", "1.2.3.1000"}) {
    text = bad;
    EXPECT_EQ(address->validate(text, position), QValidator::Invalid) << bad;
  }
  // A part above 255 is never an address, but is kept as typed so that the
  // merchant sees it and corrects it (OK refuses it).
  for (const char* out_of_range : {"256.1.1.1", "300.1.2.3"}) {
    text = out_of_range;
    EXPECT_EQ(address->validate(text, position), QValidator::Intermediate) << out_of_range;
  }
  auto* port = Widget<QLineEdit>(dialog, Dlg::kNmsPort);
  EXPECT_EQ(port->maxLength(), 6);
  text = "12a";
  EXPECT_EQ(port->validator()->validate(text, position), QValidator::Invalid);
  port->clear();
  QTest::keyClicks(port, "9x8-7");
  EXPECT_EQ(port->text(), "987");
  // A merchant name is counted in CP949 bytes: ten Korean characters fit
  // the 20 bytes of its field, eleven do not.
  const QValidator* shop = Widget<QLineEdit>(dialog, Dlg::kShopName)->validator();
  text = Utf8(ui_expected::kLongShopName);
  EXPECT_EQ(shop->validate(text, position), QValidator::Invalid);
  text = Utf8(ui_expected::kLongShopNameCut);
  EXPECT_EQ(shop->validate(text, position), QValidator::Acceptable);
}

TEST_F(QtDesktopTest, KoreanTextsGoThroughTheWidgetsUnchanged) {
  Dlg model(home_);
  platform::qt::TemplateDialog dialog(Dlg::Template(), model);
  dialog.Initialize();
  dialog.SetText(Dlg::kShopName, ui_expected::kLongShopNameCut);
  EXPECT_EQ(Widget<QLineEdit>(dialog, Dlg::kShopName)->text(), Utf8(ui_expected::kLongShopNameCut));
  char back[64] = {};
  EXPECT_EQ(dialog.GetText(Dlg::kShopName, back, sizeof back), 20u);
  EXPECT_EQ(std::string(back), ui_expected::kLongShopNameCut);
  // A buffer too small for the text is filled up to a character boundary.
  char small[6] = {};
  EXPECT_EQ(dialog.GetText(Dlg::kShopName, small, sizeof small), 4u);
  EXPECT_EQ(std::string(small), std::string(ui_expected::kLongShopNameCut).substr(0, 4));
}

TEST_F(QtDesktopTest, TheAboutBoxShowsItsLinesAndTheIconAndClosesWithOk) {
  varnik::AboutFacts facts;
  facts.version = "0.1.0";
  facts.open_port = "COM3";
  facts.van_ip = "192.168.1.10";
  facts.van_port = 5000;
  varnik::CAboutDlg about(facts);
  platform::qt::TemplateDialog dialog(about.Template(), about);
  ASSERT_NO_FATAL_FAILURE(Show(dialog));
  EXPECT_EQ(dialog.windowTitle(), Utf8(ui_expected::kAboutTitle));
  for (int i = 0; i < varnik::CAboutDlg::kLineCount; ++i) {
    auto* label = Widget<QLabel>(dialog, varnik::CAboutDlg::kFirstLine + i);
    EXPECT_EQ(label->text(), Utf8(std::string(about.lines()[static_cast<std::size_t>(i)].view())));
    EXPECT_TRUE(label->isVisible());
  }
  auto* icon = Widget<QLabel>(dialog, varnik::CAboutDlg::kIconControl);
  EXPECT_FALSE(icon->pixmap().isNull()) << "icon 132 is a resource of the program";
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.closed_with(), platform::kIdOk);
}

TEST_F(QtDesktopTest, TheDialogRunnerReportsHowTheDialogClosed) {
  std::unique_ptr<platform::IDialogRunner> runner = platform::CreateDialogRunner();
  ASSERT_NE(runner, nullptr);
  Dlg model(home_);
  WhenUp([] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(runner->RunModal(Dlg::Template(), model), platform::kIdCancel);
  // A dialog taken down by the program (as its end does) has no answer.
  Dlg again(home_);
  WhenUp([] { QApplication::activeModalWidget()->hide(); });
  EXPECT_EQ(runner->RunModal(Dlg::Template(), again), platform::kDialogEnded);
}

// How much of a row of the menu is drawn dark: the ink of its text.
int Ink(const QImage& image, const QRect& row) {
  int dark = 0;
  for (int y = row.top(); y <= row.bottom() && y < image.height(); ++y) {
    for (int x = row.left(); x <= row.right() && x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) ++dark;
    }
  }
  return dark;
}

class TrayOwner final : public platform::IWindowHandler {
 public:
  std::int64_t OnWindowMessage(const platform::WindowRequest& /*request*/) override { return 0; }
};

TEST_F(QtDesktopTest, TheTrayMenuShowsItsItemsWithTheDefaultInBoldAndReturnsTheChoice) {
  std::unique_ptr<platform::ITray> tray = platform::CreateTray();
  ASSERT_NE(tray, nullptr);
  platform::PopupMenu menu = varnik::FindMenuResource(varnik::kTrayMenuResource)->submenus[0];
  menu.default_position = 0;
  TrayOwner window;
  platform::PostedMessageQueue queue;
  QStringList texts;
  bool first_is_default = false;
  int bold_ink = 0;
  int plain_ink = 0;
  WhenUp([&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    for (QAction* action : popup->actions()) texts << action->text();
    if (texts.size() != 3) {
      popup->close();
      return;
    }
    first_is_default = popup->defaultAction() == popup->actions()[0];
    popup->setDefaultAction(popup->actions()[0]);
    // The same first item drawn without being the default, for comparison.
    const QImage with_default = popup->grab().toImage();
    bold_ink = Ink(with_default, popup->actionGeometry(popup->actions()[0]));
    popup->setDefaultAction(nullptr);
    const QImage without = popup->grab().toImage();
    plain_ink = Ink(without, popup->actionGeometry(popup->actions()[0]));
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(popup->actions()[1]).center());
  });
  EXPECT_EQ(tray->TrackPopupMenu({&window, &queue}, menu), 32772u);
  EXPECT_EQ(texts, (QStringList{"About...", "Configure", Utf8(ui_expected::kMenuExit)}));
  EXPECT_TRUE(first_is_default) << "About... is the default item";
  EXPECT_GT(bold_ink, plain_ink) << "the default item is drawn bold";

  WhenUp([] { QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape); });
  EXPECT_EQ(tray->TrackPopupMenu({&window, &queue}, menu), 0u) << "closed without a choice";
}

TEST_F(QtDesktopTest, TheTrayLoadsItsIconResourcesAndNeedsAnOwner) {
  std::unique_ptr<platform::ITray> tray = platform::CreateTray();
  ASSERT_NE(tray, nullptr);
  const platform::IconHandle icon = tray->LoadIcon(132);
  EXPECT_NE(icon, platform::kNoIcon);
  EXPECT_EQ(tray->LoadIcon(132), icon) << "loaded once";
  EXPECT_EQ(tray->LoadIcon(131), platform::kNoIcon);
  platform::TrayIconData data;
  data.id = 134;
  data.flags = platform::kTrayFlagMessage | platform::kTrayFlagTip;
  EXPECT_FALSE(tray->Add(data)) << "no owner";
  TrayOwner window;
  platform::PostedMessageQueue queue;
  data.owner = {&window, &queue};
  EXPECT_TRUE(tray->Add(data));
  EXPECT_FALSE(tray->Add(data)) << "one icon of that identifier";
  data.flags = platform::kTrayFlagIcon;
  data.icon = icon;
  EXPECT_TRUE(tray->Modify(data));
  platform::TrayIconData other = data;
  other.id = 135;
  EXPECT_FALSE(tray->Modify(other));
  EXPECT_TRUE(tray->Delete(data));
  EXPECT_FALSE(tray->Delete(data));
  EXPECT_FALSE(tray->Modify(data));
}

TEST_F(QtDesktopTest, TheMessageBoxShowsTheTextUnderItsCaption) {
  std::unique_ptr<platform::INotifier> boxes = platform::CreateMessageBoxNotifier();
  ASSERT_NE(boxes, nullptr);
  QString text;
  QString title;
  QString button;
  WhenUp([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    ASSERT_EQ(box->buttons().size(), 1);
    button = box->buttons()[0]->text();
    box->buttons()[0]->click();
  });
  boxes->ShowMessage(ui_expected::kAlreadyRunning, "Varnik");
  EXPECT_EQ(text, Utf8(ui_expected::kAlreadyRunning));
  EXPECT_EQ(title, "Varnik");
  EXPECT_EQ(button, Utf8(ui_expected::kButtonOk)) << "the dialogs' word for OK";
}

}  // namespace

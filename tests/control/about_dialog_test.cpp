// The About box as the host shows it, under Qt's offscreen platform.
#include "linux/about_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

// The font configuration library keeps its caches to the end of the
// process; they are not the dialog's.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace tarvox_test {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "control_about_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

TEST(AboutBox, CaptionLineAndOkAtTheTopRight) {
  App();
  tarvox::host::AboutDialog dialog;
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), "About Tarvox Control");
  const QLabel* line = dialog.findChild<QLabel*>("aboutLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Tarvox Control, Version 1.0");
  QPushButton* ok = dialog.ok_button();
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());
  EXPECT_GT(ok->geometry().left(), dialog.width() / 2) << "at the right";
  EXPECT_LT(ok->geometry().top(), dialog.height() / 2) << "at the top";
  EXPECT_LT(line->geometry().left(), ok->geometry().left());
}

TEST(AboutBox, OkClosesIt) {
  App();
  tarvox::host::AboutDialog dialog;
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.show();
  dialog.ok_button()->click();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace tarvox_test

#include "qt/qt_box_buttons.h"

#include <QAbstractButton>
#include <QString>

#include <string_view>

#include "platform/message_box.h"
#include "qt/qt_text.h"

namespace platform {
namespace qt {
namespace {

struct BoxWords {
  QString ok;
  QString cancel;
};

BoxWords& Words() {
  static BoxWords words;
  return words;
}

void Rename(QMessageBox& box, QMessageBox::StandardButton which, const QString& word) {
  if (word.isEmpty()) return;
  if (QAbstractButton* button = box.button(which)) button->setText(word);
}

}  // namespace

void NameBoxButtons(QMessageBox& box) {
  Rename(box, QMessageBox::Ok, Words().ok);
  Rename(box, QMessageBox::Cancel, Words().cancel);
}

}  // namespace qt

void SetBoxButtonTexts(std::string_view ok, std::string_view cancel) {
  qt::BoxWords& words = qt::Words();
  words.ok = qt::FromCp949(ok.substr(0, ok.find('\0')));
  words.cancel = qt::FromCp949(cancel.substr(0, cancel.find('\0')));
}

}  // namespace platform

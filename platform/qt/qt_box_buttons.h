// The message boxes' OK reads "확인", as the dialogs' buttons do, whatever
// language Qt itself was given.
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>

namespace platform::qt {

inline void NameOkButton(QMessageBox& box) {
  if (QAbstractButton* ok = box.button(QMessageBox::Ok))
    ok->setText(QString::fromUtf8("\xED\x99\x95\xEC\x9D\xB8"));
}

}  // namespace platform::qt

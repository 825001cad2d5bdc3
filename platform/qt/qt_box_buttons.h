// The message boxes' buttons in the program's own words (SetBoxButtonTexts),
// as its dialogs' buttons read, whatever language Qt itself was given.
#pragma once

#include <QMessageBox>

namespace platform::qt {

// Renames the box's OK and Cancel buttons; a button without words keeps
// Qt's.
void NameBoxButtons(QMessageBox& box);

}  // namespace platform::qt

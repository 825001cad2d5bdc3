// The desktop's message box: QMessageBox with an OK button and no icon, as
// MessageBoxA(MB_OK) shows it. Its own loop keeps serving the main loop.
#include <QApplication>
#include <QMessageBox>

#include <memory>

#include "platform/message_box.h"
#include "qt/qt_box_buttons.h"
#include "qt/qt_text.h"

namespace platform {
namespace {

class QtMessageBoxNotifier final : public INotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override {
    QMessageBox box(QMessageBox::NoIcon, qt::FromCp949(caption), qt::FromCp949(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("message-box"));
    qt::NameBoxButtons(box);
    box.exec();
  }
};

}  // namespace

std::unique_ptr<INotifier> CreateMessageBoxNotifier() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<QtMessageBoxNotifier>();
}

}  // namespace platform

// The control's About box: caption "About Tarvox Control", the control's
// icon at the left, "Tarvox Control, Version 1.0" beside it and an OK
// button at the top right.
#pragma once

#include <QDialog>

class QPushButton;

namespace tarvox::host {

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  QPushButton* ok_button() const { return m_Ok; }

 private:
  QPushButton* m_Ok = nullptr;
};

// The control's icon: what it draws (a white square with an ellipse
// inscribed), at `size` pixels.
QPixmap ControlIcon(int size);

}  // namespace tarvox::host

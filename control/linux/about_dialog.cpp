#include "linux/about_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "core/tarvox_identity.h"

namespace tarvox::host {

QPixmap ControlIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
  return pixmap;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(identity::kAboutCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  auto* icon = new QLabel(this);
  icon->setPixmap(ControlIcon(32));
  icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* line = new QLabel(QString::fromLatin1(identity::kAboutLine), this);
  line->setObjectName(QStringLiteral("aboutLine"));
  line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Ok = new QPushButton(QStringLiteral("OK"), this);
  m_Ok->setDefault(true);
  m_Ok->setAutoDefault(true);
  connect(m_Ok, &QPushButton::clicked, this, &QDialog::accept);

  // 260 by 55 dialog units of an 8-point font: about 390 by 90 pixels.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 14, 12, 14);
  layout->setHorizontalSpacing(16);
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(line, 0, 1, 1, 1, Qt::AlignTop);
  layout->addWidget(m_Ok, 0, 2, 1, 1, Qt::AlignTop | Qt::AlignRight);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(1, 1);
  setFixedSize(390, 90);
}

}  // namespace tarvox::host

#include "qt/qt_dialog.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QValidator>

#include <memory>

#include "qt/qt_box_buttons.h"
#include "qt/qt_text.h"

namespace platform::qt {
namespace {

// Four dotted numbers of 0 to 255; a start of one is taken while typing.
const char kDottedQuad[] =
    "(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])){3}";
// Up to four parts of up to three digits: what can be typed at all.
const char kDottedShape[] = "[0-9]{0,3}(\\.[0-9]{0,3}){0,3}";
constexpr int kDottedQuadChars = 15;

// Whether a part of the field's text is above 255.
bool HasPartOutOfRange(const QString& text) {
  for (const QString& part : text.split(QLatin1Char('.'))) {
    if (part.toInt() > 255) return true;
  }
  return false;
}

// An address field: a whole address is acceptable; a part above 255 is
// kept as typed, never cut to another number (the field shows it in red and
// the dialog's OK refuses it), as the Windows address control refuses it.
class DottedQuadValidator final : public QValidator {
 public:
  explicit DottedQuadValidator(QObject* parent)
      : QValidator(parent),
        m_Whole(QRegularExpression::anchoredPattern(QString::fromLatin1(kDottedQuad))),
        m_Shape(QRegularExpression::anchoredPattern(QString::fromLatin1(kDottedShape))) {}
  State validate(QString& input, int& /*position*/) const override {
    if (m_Whole.match(input).hasMatch()) return Acceptable;
    return m_Shape.match(input).hasMatch() ? Intermediate : Invalid;
  }

 private:
  QRegularExpression m_Whole;
  QRegularExpression m_Shape;
};

// An edit field that takes at most `max_bytes` bytes of CP949 text.
class Cp949LengthValidator final : public QValidator {
 public:
  Cp949LengthValidator(std::size_t max_bytes, QObject* parent) : QValidator(parent), m_MaxBytes(max_bytes) {}
  State validate(QString& input, int& /*position*/) const override {
    return ToCp949(input).size() <= m_MaxBytes ? Acceptable : Invalid;
  }

 private:
  std::size_t m_MaxBytes;
};

int ChooseUnit(int value, int divisor) { return value > divisor ? value : divisor; }

}  // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& dialog, IDialogHandler& handler, QWidget* parent)
    : QDialog(parent), m_Handler(handler) {
  setObjectName(QStringLiteral("dialog-%1").arg(dialog.resource));
  setWindowTitle(FromCp949(dialog.title));
  // The Hangul face draws the dots of an address like commas at this size:
  // Latin letters, digits and dots from a Latin face, Hangul after it.
  if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans"))) {
    QFont face = font();
    face.setFamilies({QStringLiteral("DejaVu Sans"), face.family()});
    setFont(face);
  }
  const QFontMetrics metrics(font());
  m_UnitX = ChooseUnit(metrics.averageCharWidth(), 1);
  m_UnitY = ChooseUnit(metrics.height(), 1);
  Build(dialog);
  setFixedSize(Pixels({0, 0, dialog.width, dialog.height}).size());
}

TemplateDialog::~TemplateDialog() = default;

QRect TemplateDialog::Pixels(const DialogRect& rect) const {
  return {rect.x * m_UnitX / 4, rect.y * m_UnitY / 8, rect.width * m_UnitX / 4, rect.height * m_UnitY / 8};
}

void TemplateDialog::Build(const DialogTemplate& dialog) {
  for (const DialogControl& control : dialog.controls) {
    const QRect place = Pixels(control.rect);
    QWidget* widget = nullptr;
    QWidget* page = nullptr;
    switch (control.kind) {
      case ControlKind::kTabStrip: {
        // The page first, so that the tabs lie on top of its upper edge.
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* tabs = new QTabBar(this);
        tabs->setDrawBase(false);
        tabs->setExpanding(false);
        const int tab_height = tabs->sizeHint().height() > 0 ? tabs->sizeHint().height() : m_UnitY + 8;
        tabs->setGeometry(place.x(), place.y(), place.width(), tab_height);
        frame->setGeometry(place.x(), place.y() + tab_height - 1, place.width(),
                           place.height() - tab_height + 1);
        QObject::connect(tabs, &QTabBar::currentChanged, this, [this, id = control.id](int) { Notify(id); });
        widget = tabs;
        page = frame;
        break;
      }
      case ControlKind::kGroupBox: widget = new QGroupBox(FromCp949(control.text), this); break;
      case ControlKind::kLabel: widget = new QLabel(FromCp949(control.text), this); break;
      case ControlKind::kIcon: {
        auto* label = new QLabel(this);
        const QString path = QStringLiteral(":/icons/%1.png").arg(control.resource);
        if (QFile::exists(path)) {
          label->setPixmap(QPixmap(path).scaled(place.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        widget = label;
        break;
      }
      case ControlKind::kDropList: {
        auto* list = new QComboBox(this);
        list->setEditable(false);
        for (std::string_view item : control.items) list->addItem(FromCp949(item));
        list->setCurrentIndex(-1);
        QObject::connect(list, &QComboBox::currentIndexChanged, this,
                         [this, id = control.id](int) { Notify(id); });
        widget = list;
        break;
      }
      case ControlKind::kIpAddress: {
        auto* field = new QLineEdit(this);
        field->setMaxLength(kDottedQuadChars);
        field->setValidator(new DottedQuadValidator(field));
        QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
          QPalette palette = field->palette();
          palette.setColor(QPalette::Text, HasPartOutOfRange(text)
                                               ? QColor(Qt::red)
                                               : QApplication::palette(field).color(QPalette::Text));
          field->setPalette(palette);
        });
        widget = field;
        break;
      }
      case ControlKind::kNumberEdit: {
        auto* field = new QLineEdit(this);
        if (control.max_bytes > 0) field->setMaxLength(static_cast<int>(control.max_bytes));
        field->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
        widget = field;
        break;
      }
      case ControlKind::kEdit: {
        auto* field = new QLineEdit(this);
        if (control.max_bytes > 0) field->setValidator(new Cp949LengthValidator(control.max_bytes, field));
        widget = field;
        break;
      }
      case ControlKind::kPushButton:
      case ControlKind::kDefaultPushButton: {
        auto* button = new QPushButton(FromCp949(control.text), this);
        const bool is_default = control.kind == ControlKind::kDefaultPushButton;
        button->setDefault(is_default);
        button->setAutoDefault(is_default);
        if (control.id == kIdOk) {
          QObject::connect(button, &QPushButton::clicked, this, [this] { OnOkPressed(); });
        } else if (control.id == kIdCancel) {
          QObject::connect(button, &QPushButton::clicked, this, [this] { reject(); });
        }
        widget = button;
        break;
      }
    }
    widget->setObjectName(QStringLiteral("control-%1").arg(control.id));
    if (control.kind != ControlKind::kTabStrip) widget->setGeometry(place);
    widget->setVisible(control.visible);
    if (page != nullptr) page->setVisible(control.visible);
    m_Controls[control.id] = Placed{control.kind, widget, page};
    if (m_FirstControl == 0 && control.kind != ControlKind::kLabel &&
        control.kind != ControlKind::kGroupBox && control.kind != ControlKind::kIcon) {
      m_FirstControl = control.id;
    }
  }
}

void TemplateDialog::Initialize() {
  ++m_InHandler;
  const bool focus_first = m_Handler.OnInitDialog(*this);
  --m_InHandler;
  if (focus_first && m_FirstControl != 0) SetFocus(m_FirstControl);
}

QWidget* TemplateDialog::Control(int id) const {
  const auto found = m_Controls.find(id);
  return found == m_Controls.end() ? nullptr : found->second.widget;
}

const TemplateDialog::Placed* TemplateDialog::Find(int id, ControlKind kind) const {
  const auto found = m_Controls.find(id);
  if (found == m_Controls.end() || found->second.kind != kind) return nullptr;
  return &found->second;
}

void TemplateDialog::Notify(int id) {
  if (m_InHandler > 0) return;
  ++m_InHandler;
  m_Handler.OnSelectionChanged(id, *this);
  --m_InHandler;
}

void TemplateDialog::OnOkPressed() {
  if (m_InHandler > 0) return;
  ++m_InHandler;
  const bool close = m_Handler.OnOK(*this);
  --m_InHandler;
  if (!close) return;
  m_ClosedWith = kIdOk;
  done(kIdOk);
}

void TemplateDialog::reject() {
  if (m_InHandler > 0) return;  // Escape inside the handler's own message box
  ++m_InHandler;
  m_Handler.OnCancel(*this);
  --m_InHandler;
  m_ClosedWith = kIdCancel;
  done(kIdCancel);
}

void TemplateDialog::SetListSelection(int id, int position) {
  const Placed* placed = Find(id, ControlKind::kDropList);
  if (placed == nullptr) return;
  auto* list = static_cast<QComboBox*>(placed->widget);
  ++m_InHandler;
  list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
  --m_InHandler;
}

int TemplateDialog::ListSelection(int id) {
  const Placed* placed = Find(id, ControlKind::kDropList);
  return placed == nullptr ? -1 : static_cast<QComboBox*>(placed->widget)->currentIndex();
}

std::size_t TemplateDialog::ListItemText(int id, int position, char* buffer, std::size_t size) {
  const Placed* placed = Find(id, ControlKind::kDropList);
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (placed == nullptr) return 0;
  auto* list = static_cast<QComboBox*>(placed->widget);
  if (position < 0 || position >= list->count()) return 0;
  return CopyOut(ToCp949(list->itemText(position)), buffer, size);
}

void TemplateDialog::InsertTab(int id, int position, std::string_view caption) {
  const Placed* placed = Find(id, ControlKind::kTabStrip);
  if (placed == nullptr) return;
  ++m_InHandler;
  static_cast<QTabBar*>(placed->widget)->insertTab(position, FromCp949(caption));
  --m_InHandler;
}

int TemplateDialog::TabSelection(int id) {
  const Placed* placed = Find(id, ControlKind::kTabStrip);
  return placed == nullptr ? -1 : static_cast<QTabBar*>(placed->widget)->currentIndex();
}

void TemplateDialog::SetText(int id, std::string_view text) {
  const auto found = m_Controls.find(id);
  if (found == m_Controls.end()) return;
  const QString shown = FromCp949(text);
  QWidget* widget = found->second.widget;
  switch (found->second.kind) {
    case ControlKind::kIpAddress:
    case ControlKind::kNumberEdit:
    case ControlKind::kEdit: static_cast<QLineEdit*>(widget)->setText(shown); break;
    case ControlKind::kLabel: static_cast<QLabel*>(widget)->setText(shown); break;
    case ControlKind::kGroupBox: static_cast<QGroupBox*>(widget)->setTitle(shown); break;
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton: static_cast<QPushButton*>(widget)->setText(shown); break;
    default: break;
  }
}

std::size_t TemplateDialog::GetText(int id, char* buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  const auto found = m_Controls.find(id);
  if (found == m_Controls.end()) return 0;
  QString text;
  QWidget* widget = found->second.widget;
  switch (found->second.kind) {
    case ControlKind::kIpAddress:
    case ControlKind::kNumberEdit:
    case ControlKind::kEdit: text = static_cast<QLineEdit*>(widget)->text(); break;
    case ControlKind::kLabel: text = static_cast<QLabel*>(widget)->text(); break;
    case ControlKind::kDropList: text = static_cast<QComboBox*>(widget)->currentText(); break;
    default: return 0;
  }
  return CopyOut(ToCp949(text), buffer, size);
}

void TemplateDialog::ShowControl(int id, bool shown) {
  const auto found = m_Controls.find(id);
  if (found == m_Controls.end()) return;
  found->second.widget->setVisible(shown);
  if (found->second.page != nullptr) found->second.page->setVisible(shown);
}

bool TemplateDialog::IsControlShown(int id) {
  const auto found = m_Controls.find(id);
  // Shown as far as the dialog is concerned, whether or not the dialog
  // itself is on the screen yet.
  return found != m_Controls.end() && !found->second.widget->isHidden();
}

void TemplateDialog::SetFocus(int id) {
  QWidget* widget = Control(id);
  if (widget == nullptr) return;
  widget->setFocus(Qt::OtherFocusReason);
  if (auto* field = qobject_cast<QLineEdit*>(widget)) field->selectAll();
}

void TemplateDialog::MessageBox(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::NoIcon, FromCp949(caption), FromCp949(text), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("message-box"));
  NameBoxButtons(box);
  box.exec();
}

}  // namespace platform::qt

namespace platform {
namespace {

class QtDialogRunner final : public IDialogRunner {
 public:
  int RunModal(const DialogTemplate& dialog, IDialogHandler& handler) override {
    qt::TemplateDialog shown(dialog, handler);
    shown.Initialize();
    shown.exec();
    // A dialog that the program's end took down was closed by nobody.
    return shown.closed_with();
  }
};

}  // namespace

std::unique_ptr<IDialogRunner> CreateDialogRunner() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<QtDialogRunner>();
}

}  // namespace platform

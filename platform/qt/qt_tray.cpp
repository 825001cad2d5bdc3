// The tray over QSystemTrayIcon. Qt reports clicks on the icon as
// activation reasons; they are posted to the owner as the mouse messages of
// the Windows tray (a right click as WM_RBUTTONUP, a double click as
// WM_LBUTTONDBLCLK after the WM_LBUTTONUP of its first click), so the
// owner's handler decides what a click does, as on Windows. The pop-up menu
// is a QMenu shown at the mouse position; its default item is drawn bold by
// the style. On an X11 tray the icon's window also carries the tip as its
// name, where tools that read window names (and tests) find it.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/tray.h"
#include "qt/qt_text.h"

namespace platform {
namespace {

constexpr char kTrayWindowClass[] = "QSystemTrayIconSys";
constexpr int kEmptyIconSize = 22;
constexpr int kBalloonLookMs = 50;
constexpr qint64 kBalloonDockWaitMs = 1000;

std::int64_t MouseMessageFor(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Context: return kWmRButtonUp;
    case QSystemTrayIcon::DoubleClick: return kWmLButtonDblClk;
    case QSystemTrayIcon::Trigger: return kWmLButtonUp;
    case QSystemTrayIcon::MiddleClick: return kWmMButtonUp;
    default: return 0;
  }
}

// The tip as one line, for the icon window's name.
QString TipAsName(const QString& tip) {
  QString name = tip;
  name.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return name;
}

// Names the tray's icon window after the tip whenever Qt (re)creates it, for
// example when a tray host starts after the agent.
class IconWindowNamer final : public QObject {
 public:
  void SetName(const QString& name) {
    name_ = name;
    for (QWidget* widget : QApplication::topLevelWidgets()) Apply(widget);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) Apply(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  void Apply(QWidget* widget) const {
    if (!name_.isEmpty() && std::strcmp(widget->metaObject()->className(), kTrayWindowClass) == 0 &&
        widget->windowTitle() != name_) {
      widget->setWindowTitle(name_);
    }
  }
  QString name_;
};

class QtTray final : public ITray {
 public:
  QtTray() {
    QCoreApplication::instance()->installEventFilter(&namer_);
    QObject::connect(&balloon_wait_, &QTimer::timeout, &balloon_wait_, [this] { ShowPendingBalloon(); });
  }
  ~QtTray() override {
    QCoreApplication::instance()->removeEventFilter(&namer_);
    icon_.reset();
  }
  QtTray(const QtTray&) = delete;
  QtTray& operator=(const QtTray&) = delete;

  bool Add(const TrayIconData& data) override {
    if (icon_ || !data.owner.IsWindow()) return false;
    icon_ = std::make_unique<QSystemTrayIcon>();
    data_ = TrayIconData{};
    data_.owner = data.owner;
    data_.id = data.id;
    icon_->setIcon(IconOf(kNoIcon));
    Apply(data);
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    icon_->show();
    return true;
  }

  bool Modify(const TrayIconData& data) override {
    if (!icon_ || data.id != data_.id) return false;
    Apply(data);
    return true;
  }

  bool Delete(const TrayIconData& data) override {
    if (!icon_ || data.id != data_.id) return false;
    balloon_wait_.stop();
    icon_->hide();
    icon_.reset();
    data_ = TrayIconData{};
    return true;
  }

  bool HostPresent() override { return QSystemTrayIcon::isSystemTrayAvailable(); }

  bool ShowBalloon(const TrayIconData& data, std::string_view title, std::string_view text,
                   unsigned milliseconds) override {
    if (!icon_ || data.id != data_.id || !icon_->isVisible() || !HostPresent() ||
        !QSystemTrayIcon::supportsMessages()) {
      return false;
    }
    pending_title_ = qt::FromCp949(title);
    pending_text_ = qt::FromCp949(text);
    pending_ms_ = static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds);
    pending_since_.start();
    ShowPendingBalloon();
    return true;
  }

  IconHandle LoadIcon(int number) override {
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
      if (loaded_[i].first == number) return i + 1;
    }
    const QString path = QStringLiteral(":/icons/%1.png").arg(number);
    if (!QFile::exists(path)) return kNoIcon;
    loaded_.emplace_back(number, QIcon(path));
    return loaded_.size();
  }

  std::uint32_t TrackPopupMenu(const TrayOwner& /*owner*/, const PopupMenu& menu) override {
    // No window needs to come to the front on X11: the menu grabs the
    // pointer itself and closes when the user clicks elsewhere.
    QMenu popup;
    popup.setObjectName(QStringLiteral("tray-menu"));
    std::vector<std::pair<QAction*, std::uint32_t>> commands;
    for (const MenuItem& item : menu.items)
      commands.emplace_back(popup.addAction(qt::FromCp949(item.text)), item.command);
    if (menu.default_position >= 0 && static_cast<std::size_t>(menu.default_position) < commands.size()) {
      popup.setDefaultAction(commands[static_cast<std::size_t>(menu.default_position)].first);
    }
    QAction* chosen = popup.exec(QCursor::pos());
    for (const auto& [action, command] : commands) {
      if (action == chosen) return command;
    }
    return 0;
  }

 private:
  void Apply(const TrayIconData& data) {
    if ((data.flags & kTrayFlagMessage) != 0) data_.callback_message = data.callback_message;
    if ((data.flags & kTrayFlagIcon) != 0) {
      data_.icon = data.icon;
      icon_->setIcon(IconOf(data.icon));
    }
    if ((data.flags & kTrayFlagTip) != 0) {
      data_.tip = data.tip;
      const std::size_t length = strnlen(data.tip.data(), data.tip.size());
      const QString tip = qt::FromCp949(std::string_view(data.tip.data(), length));
      icon_->setToolTip(tip);
      namer_.SetName(TipAsName(tip));
    }
  }

  // No icon is an empty place in the tray, as on Windows: a transparent
  // picture rather than none, which Qt would not show.
  QIcon IconOf(IconHandle handle) const {
    if (handle == kNoIcon || handle > loaded_.size()) {
      QPixmap empty(kEmptyIconSize, kEmptyIconSize);
      empty.fill(Qt::transparent);
      return QIcon(empty);
    }
    return loaded_[handle - 1].second;
  }

  // Qt places a balloon by the icon's place on the screen; an icon that has
  // just been added is not docked yet and would get its balloon in the
  // corner of the screen. So the balloon waits (looking every 50 ms, on
  // Qt's own timer, which runs while the display paints) until the icon
  // sits somewhere, or a second at most.
  void ShowPendingBalloon() {
    if (!icon_) return;
    const QRect place = icon_->geometry();
    const bool docked = place.isValid() && !place.topLeft().isNull();
    if (!docked && pending_since_.elapsed() < kBalloonDockWaitMs) {
      if (!balloon_wait_.isActive()) balloon_wait_.start(kBalloonLookMs);
      return;
    }
    balloon_wait_.stop();
    icon_->showMessage(pending_title_, pending_text_, QSystemTrayIcon::NoIcon, pending_ms_);
  }

  void OnActivated(QSystemTrayIcon::ActivationReason reason) {
    const std::int64_t mouse = MouseMessageFor(reason);
    if (mouse == 0 || data_.callback_message == 0 || data_.owner.queue == nullptr) return;
    data_.owner.queue->Post({data_.callback_message, data_.id, mouse});
  }

  std::unique_ptr<QSystemTrayIcon> icon_;
  TrayIconData data_;
  QTimer balloon_wait_;
  QElapsedTimer pending_since_;
  QString pending_title_;
  QString pending_text_;
  int pending_ms_ = 0;
  std::vector<std::pair<int, QIcon>> loaded_;
  IconWindowNamer namer_;
};

}  // namespace

std::unique_ptr<ITray> CreateTray() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<QtTray>();
}

}  // namespace platform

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
#include <QToolTip>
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
constexpr char kBalloonClass[] = "QBalloonTip";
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
    m_Name = name;
    for (QWidget* widget : QApplication::topLevelWidgets()) Apply(widget);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) Apply(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  void Apply(QWidget* widget) const {
    if (!m_Name.isEmpty() && std::strcmp(widget->metaObject()->className(), kTrayWindowClass) == 0 &&
        widget->windowTitle() != m_Name) {
      widget->setWindowTitle(m_Name);
    }
  }
  QString m_Name;
};

bool BalloonShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && std::strcmp(widget->metaObject()->className(), kBalloonClass) == 0)
      return true;
  }
  return false;
}

// While a balloon is up, hovering the icon shows no tip, as on Windows: Qt
// would draw the tip over the balloon, which sits right under the icon.
class TipUnderBalloon final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return event->type() == QEvent::ToolTip && watched->isWidgetType() &&
           std::strcmp(watched->metaObject()->className(), kTrayWindowClass) == 0 && BalloonShown();
  }
};

class QtTray final : public ITray {
 public:
  QtTray() {
    QCoreApplication::instance()->installEventFilter(&m_Namer);
    QCoreApplication::instance()->installEventFilter(&m_TipFilter);
    QObject::connect(&m_BalloonWait, &QTimer::timeout, &m_BalloonWait, [this] { ShowPendingBalloon(); });
  }
  ~QtTray() override {
    QCoreApplication::instance()->removeEventFilter(&m_TipFilter);
    QCoreApplication::instance()->removeEventFilter(&m_Namer);
    m_Icon.reset();
  }
  QtTray(const QtTray&) = delete;
  QtTray& operator=(const QtTray&) = delete;

  bool Add(const TrayIconData& data) override {
    if (m_Icon || !data.owner.IsWindow()) return false;
    m_Icon = std::make_unique<QSystemTrayIcon>();
    m_Data = TrayIconData{};
    m_Data.owner = data.owner;
    m_Data.id = data.id;
    m_Icon->setIcon(IconOf(kNoIcon));
    Apply(data);
    QObject::connect(m_Icon.get(), &QSystemTrayIcon::activated, m_Icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    m_Icon->show();
    return true;
  }

  bool Modify(const TrayIconData& data) override {
    if (!m_Icon || data.id != m_Data.id) return false;
    Apply(data);
    return true;
  }

  bool Delete(const TrayIconData& data) override {
    if (!m_Icon || data.id != m_Data.id) return false;
    m_BalloonWait.stop();
    m_Icon->hide();
    m_Icon.reset();
    m_Data = TrayIconData{};
    return true;
  }

  bool HostPresent() override { return QSystemTrayIcon::isSystemTrayAvailable(); }

  bool ShowBalloon(const TrayIconData& data, std::string_view title, std::string_view text,
                   unsigned milliseconds) override {
    if (!m_Icon || data.id != m_Data.id || !m_Icon->isVisible() || !HostPresent() ||
        !QSystemTrayIcon::supportsMessages()) {
      return false;
    }
    m_PendingTitle = qt::FromCp949(title);
    m_PendingText = qt::FromCp949(text);
    m_PendingMs = static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds);
    m_PendingSince.start();
    ShowPendingBalloon();
    return true;
  }

  IconHandle LoadIcon(int number) override {
    for (std::size_t i = 0; i < m_Loaded.size(); ++i) {
      if (m_Loaded[i].first == number) return i + 1;
    }
    const QString path = QStringLiteral(":/icons/%1.png").arg(number);
    if (!QFile::exists(path)) return kNoIcon;
    m_Loaded.emplace_back(number, QIcon(path));
    return m_Loaded.size();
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
    if ((data.flags & kTrayFlagMessage) != 0) m_Data.callback_message = data.callback_message;
    if ((data.flags & kTrayFlagIcon) != 0) {
      m_Data.icon = data.icon;
      m_Icon->setIcon(IconOf(data.icon));
    }
    if ((data.flags & kTrayFlagTip) != 0) {
      m_Data.tip = data.tip;
      const std::size_t length = strnlen(data.tip.data(), data.tip.size());
      const QString tip = qt::FromCp949(std::string_view(data.tip.data(), length));
      m_Icon->setToolTip(tip);
      m_Namer.SetName(TipAsName(tip));
    }
  }

  // No icon is an empty place in the tray, as on Windows: a transparent
  // picture rather than none, which Qt would not show.
  QIcon IconOf(IconHandle handle) const {
    if (handle == kNoIcon || handle > m_Loaded.size()) {
      QPixmap empty(kEmptyIconSize, kEmptyIconSize);
      empty.fill(Qt::transparent);
      return QIcon(empty);
    }
    return m_Loaded[handle - 1].second;
  }

  // Qt places a balloon by the icon's place on the screen; an icon that has
  // just been added is not docked yet and would get its balloon in the
  // corner of the screen. So the balloon waits (looking every 50 ms, on
  // Qt's own timer, which runs while the display paints) until the icon
  // sits somewhere, or a second at most.
  void ShowPendingBalloon() {
    if (!m_Icon) return;
    const QRect place = m_Icon->geometry();
    const bool docked = place.isValid() && !place.topLeft().isNull();
    if (!docked && m_PendingSince.elapsed() < kBalloonDockWaitMs) {
      if (!m_BalloonWait.isActive()) m_BalloonWait.start(kBalloonLookMs);
      return;
    }
    m_BalloonWait.stop();
    // A tip shown before the balloon came would stay drawn over it.
    QToolTip::hideText();
    m_Icon->showMessage(m_PendingTitle, m_PendingText, QSystemTrayIcon::NoIcon, m_PendingMs);
  }

  void OnActivated(QSystemTrayIcon::ActivationReason reason) {
    const std::int64_t mouse = MouseMessageFor(reason);
    if (mouse == 0 || m_Data.callback_message == 0 || m_Data.owner.queue == nullptr) return;
    m_Data.owner.queue->Post({m_Data.callback_message, m_Data.id, mouse});
  }

  std::unique_ptr<QSystemTrayIcon> m_Icon;
  TrayIconData m_Data;
  QTimer m_BalloonWait;
  QElapsedTimer m_PendingSince;
  QString m_PendingTitle;
  QString m_PendingText;
  int m_PendingMs = 0;
  std::vector<std::pair<int, QIcon>> m_Loaded;
  IconWindowNamer m_Namer;
  TipUnderBalloon m_TipFilter;
};

}  // namespace

std::unique_ptr<ITray> CreateTray() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<QtTray>();
}

}  // namespace platform

#include "linux/page_session.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <string>

#include "core/tarvox_ctrl.h"
#include "core/tarvox_identity.h"
#include "linux/about_dialog.h"

namespace tarvox::host {
namespace {

namespace id = identity;

// A box nobody can close (no display) counts as closed after this long, so
// that a failure that lasts is reported again, but not at every tick.
constexpr qint64 kHeadlessBoxMs = 60 * 1000;
constexpr char kBoxCaption[] = "Tarvox";

}  // namespace

// One control of the page: its window (the timer), where its event goes,
// its message boxes and its trace points, and the control itself.
class PageSession::Control final : public IControlWindow,
                                   public IEventSink,
                                   public IMessageBox,
                                   public ITrace {
 public:
  Control(PageSession& session, std::int64_t id_value)
      : m_Session(session), m_Id(id_value), m_Timer(std::make_unique<QTimer>()) {
    m_Timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_Timer.get(), &QTimer::timeout, [this] { m_Ctrl->OnTimer(m_TimerId); });
    m_Ctrl = std::make_unique<CTarvoxCtrl>(session.m_Module, session.m_Context.services,
                                           ControlSite{*this, *this, *this, *this});
  }
  ~Control() override {
    m_Ctrl.reset();
    for (auto& [text, box] : m_Boxes) {
      if (box) box->deleteLater();
    }
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  CTarvoxCtrl& ctrl() { return *m_Ctrl; }

  void SetTimer(unsigned timer_id, unsigned period_ms) override {
    m_TimerId = timer_id;
    m_Timer->start(static_cast<int>(period_ms));
  }
  void KillTimer(unsigned timer_id) override {
    if (timer_id == m_TimerId) m_Timer->stop();
  }

  void FireRecvData(std::string_view recv_data) override {
    m_Session.Send(protocol::RecvDataEvent(m_Id, protocol::FromCp949(recv_data)));
  }

  void Show(std::string_view text) override {
    const std::string key(text);
    const QString shown = protocol::FromCp949(text);
    if (m_Session.m_Context.display) {
      if (auto it = m_Boxes.find(key); it != m_Boxes.end() && it->second) return;  // still open
      auto* box =
          new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(kBoxCaption), shown, QMessageBox::Ok);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->show();
      m_Boxes[key] = box;
    } else {
      auto it = m_HeadlessBoxes.find(key);
      if (it != m_HeadlessBoxes.end() && !it->second.hasExpired(kHeadlessBoxMs)) return;
      m_HeadlessBoxes[key].start();
      std::fprintf(stderr, "tarvox-host: page %d control %lld: %s\n", m_Session.m_Number,
                   static_cast<long long>(m_Id), shown.toUtf8().constData());
    }
    m_Session.Send(protocol::MessageBoxNotice(m_Id, shown));
  }

  // The label and the text's length: answers hold card data, and standard
  // error ends up in logs that others may read.
  void Trace(std::string_view label, std::string_view text) override {
    if (!m_Session.m_Context.trace) return;
    std::fprintf(stderr, "tarvox-host: page %d control %lld: %.*s(%zu bytes)\n", m_Session.m_Number,
                 static_cast<long long>(m_Id), static_cast<int>(label.size()), label.data(), text.size());
  }

 private:
  PageSession& m_Session;
  std::int64_t m_Id;
  std::unique_ptr<QTimer> m_Timer;
  unsigned m_TimerId = 0;
  std::map<std::string, QPointer<QMessageBox>> m_Boxes;
  std::map<std::string, QElapsedTimer> m_HeadlessBoxes;
  std::unique_ptr<CTarvoxCtrl> m_Ctrl;
};

PageSession::PageSession(PageSocket* socket, SessionContext& context, int number, QObject* parent)
    : QObject(parent), m_Socket(socket), m_Context(context), m_Number(number) {
  m_Socket->setParent(this);
  connect(m_Socket, &PageSocket::TextReceived, this, &PageSession::OnText);
  // Queued: a socket may report its end from inside a send, in the middle
  // of a control's tick; the controls go once that tick is over.
  connect(m_Socket, &PageSocket::Disconnected, this, &PageSession::OnDisconnected, Qt::QueuedConnection);
  Send(protocol::Hello());
  m_Socket->Start();
}

PageSession::~PageSession() { DestroyAll(); }

void PageSession::Send(const QString& message) {
  if (m_Finished || m_Overflowed || !m_Socket->open()) return;
  m_Socket->SendText(message);
  if (m_Socket->bytesToWrite() > protocol::kMaxUnsentBytes) CloseOverflowing();
}

void PageSession::CloseOverflowing() {
  m_Overflowed = true;
  std::fprintf(stderr, "tarvox-host: page %d left more than %lld bytes of replies unread; closed (1008)\n",
               m_Number, static_cast<long long>(protocol::kMaxUnsentBytes));
  // Behind the replies; a page that reads nothing is cut after the grace time.
  m_Socket->Close(kClosePolicyViolation, "replies left unread");
}

void PageSession::OnText(const QString& text) {
  if (m_Finished || m_Overflowed) return;
  protocol::Request request;
  QString error;
  if (!protocol::ParseRequest(text, request, error)) {
    Send(protocol::Error(request.has_id ? std::optional<std::int64_t>(request.id) : std::nullopt, error));
    return;
  }
  switch (request.op) {
    case protocol::Request::Op::kCreate: Create(request); break;
    case protocol::Request::Op::kInvoke: Invoke(request); break;
    case protocol::Request::Op::kDestroy: Destroy(request); break;
  }
}

void PageSession::Create(const protocol::Request& request) {
  if (m_Controls.size() >= m_Context.max_controls) {
    Send(protocol::Error(request.id,
                         QStringLiteral("a page has at most %1 controls").arg(m_Context.max_controls)));
    return;
  }
  const std::int64_t ctrl_id = m_NextCtrl++;
  auto control = std::make_unique<Control>(*this, ctrl_id);
  Control& created = *control;
  m_Controls.emplace(ctrl_id, std::move(control));
  // The page learns its control first, so that a box its window's creation
  // shows finds it there; then the window is created.
  Send(protocol::Result(request.id, static_cast<double>(ctrl_id)));
  created.ctrl().OnCreate();
}

void PageSession::Invoke(const protocol::Request& request) {
  const auto it = m_Controls.find(request.ctrl);
  if (it == m_Controls.end()) {
    Send(protocol::Error(request.id, QStringLiteral("no control %1").arg(request.ctrl)));
    return;
  }
  CTarvoxCtrl& ctrl = it->second->ctrl();
  switch (request.dispid) {
    case id::kDispidReqVan: {
      if (request.args.size() != 1 || !request.args.at(0).isString()) {
        Send(protocol::Error(request.id, QStringLiteral("ReqVan takes one string")));
        return;
      }
      const std::int32_t result = ctrl.ReqVan(protocol::ToCp949(request.args.at(0).toString()));
      Send(protocol::Result(request.id, result));
      return;
    }
    case id::kDispidReqLastData: {
      if (!request.args.isEmpty()) {
        Send(protocol::Error(request.id, QStringLiteral("ReqLastData takes no arguments")));
        return;
      }
      Send(protocol::Result(request.id, protocol::FromCp949(ctrl.ReqLastData())));
      return;
    }
    case id::kDispidAboutBox: {
      if (!m_Context.display) {
        // Nobody could close a box: the call returns at once, saying so.
        Send(protocol::Result(request.id, false));
        return;
      }
      auto* dialog = new AboutDialog();
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      const std::int64_t call = request.id;
      QPointer<PageSession> session(this);
      connect(dialog, &QDialog::finished, dialog, [session, call](int) {
        if (session) session->Send(protocol::Result(call, true));
      });
      dialog->show();
      dialog->raise();
      return;
    }
    default:
      Send(protocol::Error(request.id,
                           QStringLiteral("no member with dispatch identifier %1").arg(request.dispid)));
      return;
  }
}

void PageSession::Destroy(const protocol::Request& request) {
  const auto it = m_Controls.find(request.ctrl);
  if (it == m_Controls.end()) {
    Send(protocol::Error(request.id, QStringLiteral("no control %1").arg(request.ctrl)));
    return;
  }
  it->second->ctrl().OnDestroy();
  m_Controls.erase(it);
  Send(protocol::Result(request.id, QJsonValue(QJsonValue::Null)));
}

void PageSession::DestroyAll() {
  for (auto& [ctrl_id, control] : m_Controls) control->ctrl().OnDestroy();
  m_Controls.clear();
}

void PageSession::OnDisconnected() {
  if (m_Finished) return;
  m_Finished = true;
  DestroyAll();
  emit Finished(this);
}

}  // namespace tarvox::host

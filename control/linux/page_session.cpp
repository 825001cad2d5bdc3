#include "linux/page_session.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMessageBox>
#include <QTimer>
#include <QWebSocket>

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
      : session_(session), id_(id_value), timer_(std::make_unique<QTimer>()) {
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { ctrl_->OnTimer(timer_id_); });
    ctrl_ = std::make_unique<CTarvoxCtrl>(session.module_, session.context_.services,
                                          ControlSite{*this, *this, *this, *this});
  }
  ~Control() override {
    ctrl_.reset();
    for (auto& [text, box] : boxes_) {
      if (box) box->deleteLater();
    }
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  CTarvoxCtrl& ctrl() { return *ctrl_; }

  void SetTimer(unsigned timer_id, unsigned period_ms) override {
    timer_id_ = timer_id;
    timer_->start(static_cast<int>(period_ms));
  }
  void KillTimer(unsigned timer_id) override {
    if (timer_id == timer_id_) timer_->stop();
  }

  void FireRecvData(std::string_view recv_data) override {
    session_.Send(protocol::RecvDataEvent(id_, protocol::FromCp949(recv_data)));
  }

  void Show(std::string_view text) override {
    const std::string key(text);
    const QString shown = protocol::FromCp949(text);
    if (session_.context_.display) {
      if (auto it = boxes_.find(key); it != boxes_.end() && it->second) return;  // still open
      auto* box =
          new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(kBoxCaption), shown, QMessageBox::Ok);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->show();
      boxes_[key] = box;
    } else {
      auto it = headless_boxes_.find(key);
      if (it != headless_boxes_.end() && !it->second.hasExpired(kHeadlessBoxMs)) return;
      headless_boxes_[key].start();
      std::fprintf(stderr, "tarvox-host: page %d control %lld: %s\n", session_.number_,
                   static_cast<long long>(id_), shown.toUtf8().constData());
    }
    session_.Send(protocol::MessageBoxNotice(id_, shown));
  }

  // The label and the text's length: answers hold card data, and standard
  // error ends up in logs that others may read.
  void Trace(std::string_view label, std::string_view text) override {
    if (!session_.context_.trace) return;
    std::fprintf(stderr, "tarvox-host: page %d control %lld: %.*s(%zu bytes)\n", session_.number_,
                 static_cast<long long>(id_), static_cast<int>(label.size()), label.data(), text.size());
  }

 private:
  PageSession& session_;
  std::int64_t id_;
  std::unique_ptr<QTimer> timer_;
  unsigned timer_id_ = 0;
  std::map<std::string, QPointer<QMessageBox>> boxes_;
  std::map<std::string, QElapsedTimer> headless_boxes_;
  std::unique_ptr<CTarvoxCtrl> ctrl_;
};

PageSession::PageSession(QWebSocket* socket, SessionContext& context, int number, QObject* parent)
    : QObject(parent), socket_(socket), context_(context), number_(number) {
  socket_->setParent(this);
  socket_->setMaxAllowedIncomingMessageSize(protocol::kMaxMessageBytes);
  socket_->setMaxAllowedIncomingFrameSize(protocol::kMaxMessageBytes);
  connect(socket_, &QWebSocket::textMessageReceived, this, &PageSession::OnText);
  connect(socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray&) {
    socket_->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text messages only"));
  });
  // Queued: a socket may report its end from inside a send, in the middle
  // of a control's tick; the controls go once that tick is over.
  connect(socket_, &QWebSocket::disconnected, this, &PageSession::OnDisconnected, Qt::QueuedConnection);
  Send(protocol::Hello());
}

PageSession::~PageSession() { DestroyAll(); }

void PageSession::Send(const QString& message) {
  if (finished_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  socket_->sendTextMessage(message);
  // Out now, not when the loop next runs: a tick may pause after firing.
  socket_->flush();
}

void PageSession::OnText(const QString& text) {
  if (finished_) return;
  protocol::Request request;
  QString error;
  if (!protocol::ParseRequest(text, request, error)) {
    Send(protocol::Error(request.id, error));
    return;
  }
  switch (request.op) {
    case protocol::Request::Op::kCreate: Create(request); break;
    case protocol::Request::Op::kInvoke: Invoke(request); break;
    case protocol::Request::Op::kDestroy: Destroy(request); break;
  }
}

void PageSession::Create(const protocol::Request& request) {
  if (controls_.size() >= context_.max_controls) {
    Send(protocol::Error(request.id,
                         QStringLiteral("a page has at most %1 controls").arg(context_.max_controls)));
    return;
  }
  const std::int64_t ctrl_id = next_ctrl_++;
  auto control = std::make_unique<Control>(*this, ctrl_id);
  Control& created = *control;
  controls_.emplace(ctrl_id, std::move(control));
  // The page learns its control first, so that a box its window's creation
  // shows finds it there; then the window is created.
  Send(protocol::Result(request.id, static_cast<double>(ctrl_id)));
  created.ctrl().OnCreate();
}

void PageSession::Invoke(const protocol::Request& request) {
  const auto it = controls_.find(request.ctrl);
  if (it == controls_.end()) {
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
      if (!context_.display) {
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
  const auto it = controls_.find(request.ctrl);
  if (it == controls_.end()) {
    Send(protocol::Error(request.id, QStringLiteral("no control %1").arg(request.ctrl)));
    return;
  }
  it->second->ctrl().OnDestroy();
  controls_.erase(it);
  Send(protocol::Result(request.id, QJsonValue(QJsonValue::Null)));
}

void PageSession::DestroyAll() {
  for (auto& [ctrl_id, control] : controls_) control->ctrl().OnDestroy();
  controls_.clear();
}

void PageSession::OnDisconnected() {
  if (finished_) return;
  finished_ = true;
  DestroyAll();
  emit Finished(this);
}

}  // namespace tarvox::host

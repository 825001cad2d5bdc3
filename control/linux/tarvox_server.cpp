#include "linux/tarvox_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <string>

#include "platform/loopback_peer.h"

namespace tarvox::host {
namespace {

constexpr char kPendingProperty[] = "tarvoxPending";

void Log(const std::string& text) { std::fprintf(stderr, "tarvox-host: %s\n", text.c_str()); }

}  // namespace

TarvoxServer::TarvoxServer(ServerConfig config, SessionContext& context, QObject* parent)
    : QObject(parent),
      m_Config(std::move(config)),
      m_Context(context),
      m_Sockets(QStringLiteral("tarvox-host"), QWebSocketServer::NonSecureMode) {
  m_Sockets.setHandshakeTimeout(m_Config.head_timeout_ms);
  connect(&m_Tcp, &QTcpServer::newConnection, this, &TarvoxServer::OnNewConnection);
  connect(&m_Sockets, &QWebSocketServer::newConnection, this, &TarvoxServer::OnUpgraded);
}

TarvoxServer::~TarvoxServer() {
  for (PageSession* session : m_Sessions) delete session;
}

bool TarvoxServer::Listen(QString& error) {
  if (!m_Tcp.listen(QHostAddress(QHostAddress::LocalHost), m_Config.port)) {
    error = m_Tcp.errorString();
    return false;
  }
  m_Config.port = m_Tcp.serverPort();
  return true;
}

void TarvoxServer::OnNewConnection() {
  while (QTcpSocket* socket = m_Tcp.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Another user's program may reach a loopback port as well as ours.
    const platform::PeerUser peer =
        platform::LoopbackPeerUser(socket->localAddress().toIPv4Address(), socket->localPort(),
                                   socket->peerAddress().toIPv4Address(), socket->peerPort());
    if (peer != platform::PeerUser::kSameUser) {
      Log(peer == platform::PeerUser::kOtherUser ? "refused a connection of another user"
                                                 : "refused a connection whose owner is unknown");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setProperty(kPendingProperty, true);
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, [socket] {
      if (socket->property(kPendingProperty).toBool()) socket->abort();
    });
    limit->start(m_Config.head_timeout_ms);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Examine(socket); });
    if (socket->bytesAvailable() > 0) Examine(socket);
  }
}

void TarvoxServer::Examine(QTcpSocket* socket) {
  if (!socket->property(kPendingProperty).toBool()) return;
  // Looked at, not taken: the WebSocket server reads the same bytes again.
  const QByteArray bytes = socket->peek(static_cast<qint64>(kMaxRequestHeadBytes));
  RequestHead head;
  std::size_t head_length = 0;
  switch (ParseRequestHead(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), head,
                           head_length)) {
    case HeadStatus::kIncomplete: return;
    case HeadStatus::kMalformed:
      socket->setProperty(kPendingProperty, false);
      Refuse(socket, 400, "Bad Request", "a request that is no HTTP/1.1 request head");
      return;
    case HeadStatus::kOk: break;
  }
  socket->setProperty(kPendingProperty, false);
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

  const Decision decision = Decide(head, m_Config.port, m_Config.allowed);
  switch (decision.verdict) {
    case Verdict::kServeScript:
      socket->read(static_cast<qint64>(head_length));
      Respond(socket, 200, "OK", "text/javascript; charset=utf-8", m_Config.script, head.method == "HEAD");
      return;
    case Verdict::kUpgrade:
      if (PagesAndHandshakes() >= m_Config.max_sessions) {
        Refuse(socket, 503, "Service Unavailable", "too many pages at once");
        return;
      }
      // The WebSocket server owns the connection from here.
      disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
      m_Upgrading[socket->peerPort()] = socket;
      m_Sockets.handleConnection(socket);
      return;
    default:
      Refuse(socket, StatusCode(decision.verdict), StatusText(decision.verdict), decision.reason);
      return;
  }
}

void TarvoxServer::Respond(QTcpSocket* socket, int code, const char* status, const QByteArray& content_type,
                           const QByteArray& body, bool head_only) {
  QByteArray response = "HTTP/1.1 " + QByteArray::number(code) + " " + status + "\r\n";
  response += "Content-Type: " + content_type + "\r\n";
  response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  response += "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  if (!head_only) response += body;
  socket->write(response);
  socket->disconnectFromHost();
}

void TarvoxServer::Refuse(QTcpSocket* socket, int code, const char* status, const std::string& reason) {
  Log("refused a request: " + reason);
  Respond(socket, code, status, "text/plain; charset=utf-8", QByteArray(status) + "\n");
}

std::size_t TarvoxServer::PagesAndHandshakes() {
  // A handshake that failed or timed out has lost its socket by now.
  std::erase_if(m_Upgrading, [](const auto& entry) {
    return entry.second.isNull() || entry.second->state() != QAbstractSocket::ConnectedState;
  });
  return m_Sessions.size() + m_Upgrading.size();
}

void TarvoxServer::OnUpgraded() {
  while (QWebSocket* socket = m_Sockets.nextPendingConnection()) {
    // The WebSocket runs on the connection that was handed over.
    QTcpSocket* transport = nullptr;
    if (const auto it = m_Upgrading.find(socket->peerPort()); it != m_Upgrading.end()) {
      transport = it->second.data();
      m_Upgrading.erase(it);
    }
    auto* session = new PageSession(socket, transport, m_Context, m_NextSession++);
    m_Sessions.insert(session);
    connect(session, &PageSession::Finished, this, [this](PageSession* finished) {
      m_Sessions.erase(finished);
      finished->deleteLater();
    });
  }
}

}  // namespace tarvox::host

#include "linux/tarvox_server.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <string>

#include "platform/loopback_peer.h"

namespace tarvox::host {
namespace {

constexpr char kPendingProperty[] = "tarvoxPending";

void Log(const std::string& text) { std::fprintf(stderr, "tarvox-host: %s\n", text.c_str()); }

}  // namespace

TarvoxServer::TarvoxServer(ServerConfig config, SessionContext& context, QObject* parent)
    : QObject(parent), m_Config(std::move(config)), m_Context(context) {
  connect(&m_Tcp, &QTcpServer::newConnection, this, &TarvoxServer::OnNewConnection);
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
      if (m_Sessions.size() >= m_Config.max_sessions) {
        Refuse(socket, 503, "Service Unavailable", "too many pages at once");
        return;
      }
      Upgrade(socket, head, head_length);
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

void TarvoxServer::Upgrade(QTcpSocket* socket, const RequestHead& head, std::size_t head_length) {
  const std::vector<std::string> versions = head.Values("Sec-WebSocket-Version");
  const std::vector<std::string> keys = head.Values("Sec-WebSocket-Key");
  if (versions.size() != 1 || versions.front() != "13") {
    Log("refused a request: a WebSocket version other than 13");
    socket->write(
        "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\n"
        "Connection: close\r\n\r\n");
    socket->disconnectFromHost();
    return;
  }
  // The key is 16 random bytes in base64: 24 characters.
  if (keys.size() != 1 || keys.front().size() != 24 ||
      QByteArray::fromBase64(QByteArray::fromStdString(keys.front())).size() != 16) {
    Refuse(socket, 400, "Bad Request", "a WebSocket handshake without one proper Sec-WebSocket-Key");
    return;
  }
  socket->read(static_cast<qint64>(head_length));
  const QByteArray accept = QCryptographicHash::hash(QByteArray::fromStdString(keys.front()) +
                                                         "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                     QCryptographicHash::Sha1)
                                .toBase64();
  socket->write(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept + "\r\n\r\n");
  // The session owns the connection from here.
  disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
  auto* page_socket = new PageSocket(socket, protocol::kMaxMessageBytes);
  auto* session = new PageSession(page_socket, m_Context, m_NextSession++);
  m_Sessions.insert(session);
  connect(session, &PageSession::Finished, this, [this](PageSession* finished) {
    m_Sessions.erase(finished);
    finished->deleteLater();
  });
}

}  // namespace tarvox::host

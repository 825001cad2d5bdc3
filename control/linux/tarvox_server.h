// The host's front door on 127.0.0.1: every connection's request head is
// read and judged first (handshake_policy.h); then tarvox.js is served, or
// the handshake is answered and the connection becomes a page's session
// (its WebSocket frames read by page_socket.h), or it is refused with its status and closed. A connection of
// another local user is closed at once. Nothing reaches a control, and so
// nothing reaches the agent, before that.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <cstdint>
#include <set>

#include "core/handshake_policy.h"
#include "linux/page_session.h"

class QTcpSocket;

namespace tarvox::host {

struct ServerConfig {
  std::uint16_t port = 0;
  AllowList allowed;
  QByteArray script;  // tarvox.js
  // At most this many pages at once, and this long to send a request head.
  std::size_t max_sessions = 64;
  int head_timeout_ms = 5000;
};

class TarvoxServer final : public QObject {
  Q_OBJECT

 public:
  TarvoxServer(ServerConfig config, SessionContext& context, QObject* parent = nullptr);
  ~TarvoxServer() override;

  // Listens on 127.0.0.1 only. False with `error` when the port is taken.
  bool Listen(QString& error);
  std::uint16_t port() const { return m_Config.port; }
  std::size_t sessions() const { return m_Sessions.size(); }

 private:
  void OnNewConnection();
  void Examine(QTcpSocket* socket);
  void Respond(QTcpSocket* socket, int code, const char* status, const QByteArray& content_type,
               const QByteArray& body, bool head_only = false);
  void Refuse(QTcpSocket* socket, int code, const char* status, const std::string& reason);
  // Answers the handshake and makes the connection a page's session.
  void Upgrade(QTcpSocket* socket, const RequestHead& head, std::size_t head_length);

  ServerConfig m_Config;
  SessionContext& m_Context;
  QTcpServer m_Tcp;
  std::set<PageSession*> m_Sessions;
  int m_NextSession = 1;
};

}  // namespace tarvox::host

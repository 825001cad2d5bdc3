// A page's WebSocket over its TCP connection, once the host has answered
// its handshake with 101: the client's frames read by WebSocketReader (a
// frame that breaks the protocol closes the connection with its code), text
// messages sent as single frames, pings answered. Closing sends the close
// frame behind what is queued and keeps the connection open, its input
// dropped, until the page ends it or a grace time passes: closed at once
// with the page's bytes still unread, the system would reset the
// connection and the page would lose the close frame and what came before.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

#include "core/websocket_reader.h"

class QTcpSocket;

namespace tarvox::host {

class PageSocket final : public QObject, private IWebSocketEvents {
  Q_OBJECT

 public:
  // Takes `socket` over (as its child). Reads nothing until Start().
  PageSocket(QTcpSocket* socket, std::size_t max_message, QObject* parent = nullptr);

  // Starts reading, with what the client sent behind its handshake.
  void Start();
  bool open() const;  // connected, and no close begun
  void SendText(const QString& text);
  // Sends the close frame and ends the connection (see above).
  void Close(std::uint16_t code, const QByteArray& reason);
  qint64 bytesToWrite() const;
  void abort();

  static constexpr int kCloseGraceMs = 5000;

 signals:
  void TextReceived(const QString& text);
  void Disconnected();

 private:
  void OnReadyRead();
  void Send(std::uint8_t opcode, const char* payload, std::size_t length);
  void OnText(std::string_view utf8) override;
  void OnPing(std::string_view payload) override;
  void OnClose(std::uint16_t code) override;
  void OnFailure(std::uint16_t code, const char* why) override;

  QTcpSocket* m_Socket;
  WebSocketReader m_Reader;
  bool m_Closing = false;
};

}  // namespace tarvox::host

#include "linux/page_socket.h"

#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <cstdio>

namespace tarvox::host {

PageSocket::PageSocket(QTcpSocket* socket, std::size_t max_message, QObject* parent)
    : QObject(parent), m_Socket(socket), m_Reader(max_message) {
  m_Socket->setParent(this);
  connect(m_Socket, &QTcpSocket::disconnected, this, &PageSocket::Disconnected);
}

void PageSocket::Start() {
  connect(m_Socket, &QTcpSocket::readyRead, this, &PageSocket::OnReadyRead);
  if (m_Socket->bytesAvailable() > 0) OnReadyRead();
}

bool PageSocket::open() const { return !m_Closing && m_Socket->state() == QAbstractSocket::ConnectedState; }

qint64 PageSocket::bytesToWrite() const { return m_Socket->bytesToWrite(); }

void PageSocket::abort() { m_Socket->abort(); }

void PageSocket::OnReadyRead() {
  char chunk[16384];
  for (;;) {
    const qint64 got = m_Socket->read(chunk, sizeof chunk);
    if (got <= 0) return;
    // While closing, what the page still sends is read and dropped, but its
    // close frame ends the connection at once.
    m_Reader.Feed(std::string_view(chunk, static_cast<std::size_t>(got)), *this);
  }
}

void PageSocket::Send(std::uint8_t opcode, const char* payload, std::size_t length) {
  std::array<unsigned char, 10> header{};
  const std::size_t header_length = ServerFrameHeader(opcode, length, header);
  m_Socket->write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header_length));
  if (length > 0) m_Socket->write(payload, static_cast<qint64>(length));
}

void PageSocket::SendText(const QString& text) {
  if (!open()) return;
  const QByteArray utf8 = text.toUtf8();
  Send(kOpText, utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // Out now, not when the loop next runs: a tick may pause after firing.
  m_Socket->flush();
}

void PageSocket::Close(std::uint16_t code, const QByteArray& reason) {
  if (m_Closing) return;
  m_Closing = true;
  char payload[125];
  payload[0] = static_cast<char>(code >> 8);
  payload[1] = static_cast<char>(code & 0xFF);
  const auto reason_length = static_cast<std::size_t>(std::min<qsizetype>(reason.size(), 123));
  std::copy_n(reason.constData(), reason_length, payload + 2);
  Send(kOpClose, payload, 2 + reason_length);
  m_Socket->flush();
  // The page answers with its close frame (OnClose) or ends the
  // connection; one that does neither is cut.
  QTimer::singleShot(kCloseGraceMs, m_Socket, [socket = m_Socket] { socket->abort(); });
}

void PageSocket::OnText(std::string_view utf8) {
  if (m_Closing) return;
  emit TextReceived(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void PageSocket::OnPing(std::string_view payload) {
  if (m_Closing) return;
  Send(kOpPong, payload.data(), payload.size());
  m_Socket->flush();
}

void PageSocket::OnClose(std::uint16_t code) {
  // The page's close: answered with the same code (once), then the
  // connection ends when what is queued has gone out.
  if (!m_Closing) {
    const std::uint16_t answer = code == kCloseNoStatus ? kCloseNormal : code;
    Close(answer, {});
  }
  m_Socket->disconnectFromHost();
}

void PageSocket::OnFailure(std::uint16_t code, const char* why) {
  std::fprintf(stderr, "tarvox-host: closed a page's connection (%u): %s\n", static_cast<unsigned>(code),
               why);
  Close(code, why);
}

}  // namespace tarvox::host

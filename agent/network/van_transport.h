// The agent's one connection to the VAN server: plain TCP in the modes "N"
// and "E", TLS (client certificate from "server2.pem", the server verified
// against "ca.pem") in every other mode. Only this class touches the
// sockets and the TLS session; send, receive and close use the connection
// that is open. It carries out the relay's actions (Perform), so that every
// wait of the VAN dialogue is here and none in the relay.
//
// The TLS client context is built at the first TLS set-up and kept for the
// agent's life: every set-up looks at "server2.pem" and "ca.pem" (their
// stamps: identity, size, modification and change times) and builds it
// anew only when one of them changed, was removed or came back, or the home
// folder changed. Where the server offers to resume a session, the last
// session it gave is offered back on the next connection to the same
// address and port, so that the handshake needs no new certificate check on
// either side; a new context forgets it.
//
// The server's certificate must name the address dialled, unless the
// optional "Varnik.ini" of the home folder names the server ([VAN]
// ServerName=, read at every TLS set-up): then it must hold that name,
// which the handshake also sends (SNI); an address written there is checked
// as an address. A value that is neither refuses every TLS set-up.
//
// Every exchange has one limit of its own, whatever pace the server's bytes
// come at: the TCP connect kVanConnectMs, the TLS handshake and each TLS
// read or write the socket's time-out, each plain read or send the plain
// limit, and a RecvTimed the seconds it is given. A request to end the
// agent (see platform::WaitForSocket) cuts every wait short; the exchange
// then fails as at its limit.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/van_link.h"
#include "platform/files.h"
#include "platform/notifier.h"
#include "platform/tcp_socket.h"
#include "stores/settings_store.h"

// As <openssl/ssl.h> names it, without all of that header.
typedef struct ssl_session_st SSL_SESSION;

namespace varnik {

// A RecvTimed read with length 0 takes up to this much.
inline constexpr int kRecvTimedAnyBytes = 8192;

// The optional setting that names the VAN server, outside the fixed record.
inline constexpr char kServerNameFile[] = "Varnik.ini";
inline constexpr char kServerNameSection[] = "VAN";
inline constexpr char kServerNameKey[] = "ServerName";

// How long the TCP connect to a VAN server may take, in either transport: a
// server whose queue of connections is full leaves a connect unanswered for
// minutes otherwise.
inline constexpr int kVanConnectMs = 10000;

struct VanTimeouts {
  // SO_RCVTIMEO and SO_SNDTIMEO of the TLS socket.
  int tls_socket_ms = 20000;
  // Reads on the plain socket outside RecvTimed. The same 20 s as TLS: a
  // silent server must not hold the main thread for ever, and the server's
  // answer time does not depend on the transport.
  // Sends on the plain socket take the same limit.
  int plain_read_ms = 20000;
  int connect_ms = kVanConnectMs;
};

class VanTransport final : public IVanLink {
 public:
  // `home_dir` is the view's home folder buffer (NUL-ended), read at every
  // TLS set-up; `notifier` shows the fatal set-up errors.
  VanTransport(const std::array<char, kHomeDirBytes>& home_dir, platform::INotifier& notifier,
               VanTimeouts timeouts = {});
  ~VanTransport() override;
  VanTransport(const VanTransport&) = delete;
  VanTransport& operator=(const VanTransport&) = delete;

  // TLS to `address` (dotted IPv4, blanks after it ignored) and `port`:
  // 0 when up, -1 on a failure the agent survives. A missing or bad
  // certificate or key file, or no socket, ends the process after a message.
  std::int16_t ConnectSsl(const char* address, std::int32_t port);
  // A new TLS 1.2+ client context with the certificate and key, verifying
  // the server against `ca_file`. Null when the trusted CAs cannot be
  // loaded. The caller owns it.
  SSL_CTX* InitSslContext(const std::string& cert_file, const std::string& key_file,
                          const std::string& ca_file);
  // A connected plain socket, or kNoSocket.
  platform::SocketHandle ConnectTcp(const char* address, std::int32_t port);
  // Closes a plain socket (kNoSocket is ignored).
  void CloseTcp(platform::SocketHandle socket);
  // Releases the TLS connection alone (socket and session).
  void ReleaseTls();

  // The VAN link: carries out the relay's actions over the operations
  // below, each with its own limit.
  VanOutcome Perform(const VanAction& action) override;

  // One connection at a time, of the kind asked for: 0 when up, -1 when not.
  std::int16_t Connect(VanLinkKind kind, const char* address, std::int32_t port);
  // Closes whatever is open, of either kind: a connection left behind must
  // not leak when a new one replaces it.
  void Close();
  // 0 when the text (up to its first zero byte, at most 2,047 characters)
  // was sent, -1 otherwise; an empty text is a failed send.
  std::int16_t SendText(const char* text);
  // Count sent, or -1; `length` must be 1 to 2,048.
  std::int16_t SendData(const std::uint8_t* bytes, int length);
  // One read as text up to its first zero byte; empty on failure.
  std::string ReceiveText();
  // One read of up to 2,048 bytes (at most the destination's size): the
  // count, or -1.
  std::int16_t ReceiveData(std::span<std::uint8_t> destination);

  // Total sent; 0 on failure.
  std::int16_t SendAll(platform::SocketHandle socket, const std::uint8_t* bytes, int length);
  // The receive's own result: count, 0 at an orderly close, negative on error.
  std::int16_t RecvRetry(platform::SocketHandle socket, std::uint8_t* buffer, int size);
  // Exactly `length` bytes (or, for 0, one read of up to 8,192) within
  // `seconds` in all (0: no limit): the count; 0 on time-out or when the
  // agent is to end; -1 when the peer closed; -2 on error or when `length`
  // does not fit `buffer`.
  std::int16_t RecvTimed(platform::SocketHandle socket, std::span<std::uint8_t> buffer, int length,
                         int seconds);

  // Shows the message with the caption "Varnik" and ends the process.
  [[noreturn]] void FatalNetError(const char* message);

  bool IsOpen() const { return m_VanSocket != platform::kNoSocket || m_Ssl != nullptr; }
  // For the transport's own tests: the plain connection's socket, and
  // whether anything of a TLS connection (socket or session) is held.
  platform::SocketHandle plain_socket() const { return m_VanSocket; }
  bool HoldsTls() const { return m_Ssl != nullptr || m_SslSocket != platform::kNoSocket; }
  // Whether the last TLS set-up resumed an earlier session, and how many
  // client contexts were built so far.
  bool last_tls_resumed() const { return m_LastTlsResumed; }
  int contexts_built() const { return m_ContextsBuilt; }
  // OpenSSL's verdict on the server's certificate in the last TLS set-up
  // whose handshake broke (X509_V_OK when the certificate was not the
  // reason), so that a diagnosis can name it.
  long last_verify_result() const { return m_LastVerifyResult; }

  // What the certificate is checked against, from "Varnik.ini" of `home`
  // (public, so that a diagnosis reads it by the same rule).
  struct ServerName {
    enum class Kind {
      kNone,      // no setting: the address dialled
      kHost,      // a host name: checked, and sent in the handshake
      kAddress,   // an address: checked in place of the one dialled
      kUnusable,  // neither: no TLS set-up at all
    };
    Kind kind = Kind::kNone;
    std::string value;
  };
  ServerName ReadServerName(const std::string& home) const;

 private:
  // Without a TLS session, sends and receives use the plain socket.
  bool PlainMode() const { return m_Ssl == nullptr; }
  // One read of up to `most` bytes into m_Buffer: the count, 0 at a close,
  // negative on failure.
  int ReadOnce(int most = kNetBufferBytes);
  int WriteOnce(int length);

  // The context for these files: the one kept, or a new one when a file
  // changed (null, with nothing kept, when it cannot be built).
  SSL_CTX* ClientContext(const std::string& cert_file, const std::string& ca_file);
  void ForgetContext();
  // One TLS set-up to `peer`: 0, or -1 with everything released and
  // `handshake_failed` telling whether the server refused the handshake.
  // `offer_session` offers the kept session for resumption.
  std::int16_t ConnectSslOnce(SSL_CTX* ctx, std::uint32_t peer, std::uint16_t port, const ServerName& name,
                              bool offer_session, bool& handshake_failed);
  void ForgetSession();
  // OpenSSL's report of a session that the server may resume.
  static int OnNewSession(SSL* ssl, SSL_SESSION* session);

  // The plain socket of the modes "N" and "E"; kNoSocket when none.
  platform::SocketHandle m_VanSocket = platform::kNoSocket;
  // The socket under the TLS session, and the session; none when not open.
  platform::SocketHandle m_SslSocket = platform::kNoSocket;
  SSL* m_Ssl = nullptr;

  // The kept client context and the stamps of the files it was built from.
  SSL_CTX* m_Ctx = nullptr;
  std::string m_CtxCertFile;
  std::string m_CtxCaFile;
  platform::FileStamp m_CtxCertStamp;
  platform::FileStamp m_CtxCaStamp;
  int m_ContextsBuilt = 0;

  // The last resumable session, the server it came from (and the name it
  // was checked against), and the same of the connection being made. A
  // server whose handshake failed while a session was offered is never
  // offered one again.
  SSL_SESSION* m_Session = nullptr;
  std::uint32_t m_SessionPeer = 0;
  std::uint16_t m_SessionPort = 0;
  std::string m_SessionName;
  std::uint32_t m_ConnectingPeer = 0;
  std::uint16_t m_ConnectingPort = 0;
  std::string m_ConnectingName;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> m_NoResume;
  bool m_LastTlsResumed = false;
  long m_LastVerifyResult = 0;

  const std::array<char, kHomeDirBytes>& m_HomeDir;
  platform::INotifier& m_Notifier;
  VanTimeouts m_Timeouts;
  NetBuffer m_Buffer{};
};

}  // namespace varnik

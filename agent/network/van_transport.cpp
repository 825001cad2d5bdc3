#include "network/van_transport.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "platform/install_folder.h"
#include "platform/process.h"
#include "platform/profile_file.h"
#include "platform/text_codec.h"
#include "rurivo/shared.h"

namespace varnik {
namespace {

constexpr int kMaxTextLength = kNetBufferBytes - 1;

// OpenSSL opens its files itself and takes UTF-8 names on every platform
// (on Windows it turns a UTF-8 name into a wide one); our paths are CP949.
std::string OpenSslPath(const std::string& cp949_path) {
  std::string utf8;
  if (platform::Cp949ToUtf8(cp949_path, utf8)) return utf8;
  return cp949_path;
}

// An encrypted key would make OpenSSL ask for its pass phrase on the
// console and block the main thread; refuse it like a bad key instead.
int NoPassphrase(char*, int, int, void*) { return 0; }

bool ValidPort(std::int32_t port) { return port > 0 && port <= 0xFFFF; }

// The servers that broke a handshake in which a session was offered: a
// handful is all an agent ever dials.
constexpr std::size_t kMaxNoResumeServers = 16;

// The moment by which an exchange (a connect, a handshake, one read or one
// send) is over, however its bytes come: a server that sends one byte at a
// time gets no new limit with each.
class Deadline {
 public:
  // Below 0: no limit.
  explicit Deadline(int milliseconds)
      : m_Unlimited(milliseconds < 0),
        m_End(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Unlimited ? 0 : milliseconds)) {}
  // What is left for a wait: -1 without a limit, else at least 0.
  int LeftMs() const {
    if (m_Unlimited) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_End - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max())) : 0;
  }

 private:
  bool m_Unlimited;
  std::chrono::steady_clock::time_point m_End;
};

// True when the socket became ready before the deadline; a time-out, a
// request to end the agent or a failed wait is false.
bool Await(platform::SocketHandle socket, platform::SocketEvent event, const Deadline& deadline) {
  return platform::WaitForSocket(socket, event, deadline.LeftMs()) == platform::SocketWait::kReady;
}

// After a TLS call that wants to read or write (`ssl_error`, as
// SSL_get_error tells it): waits for that within the deadline. False for
// any other outcome of the call.
bool AwaitTls(int ssl_error, platform::SocketHandle socket, const Deadline& deadline) {
  switch (ssl_error) {
    case SSL_ERROR_WANT_READ: return Await(socket, platform::SocketEvent::kReadable, deadline);
    case SSL_ERROR_WANT_WRITE: return Await(socket, platform::SocketEvent::kWritable, deadline);
    default: return false;
  }
}

// A send or receive on a socket that does not block, with nothing to do yet.
bool WouldWait() { return platform::IsTimeoutError(platform::LastSocketError()); }

bool IsDnsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A host name as certificates hold them: labels of letters, digits and
// hyphens (1 to 63, no hyphen at either end) joined by dots, 253 at most.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), IsDnsLabelCharacter)) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
  return false;
}

// Four decimal parts of 0 to 255: an address written as the name.
bool IsDottedQuad(std::string_view name) {
  int parts = 0;
  std::size_t at = 0;
  while (at <= name.size() && parts < 4) {
    std::size_t end = at;
    int value = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9' && end - at < 3) {
      value = value * 10 + (name[end] - '0');
      ++end;
    }
    if (end == at || value > 255) return false;
    ++parts;
    if (end == name.size()) return parts == 4;
    if (name[end] != '.') return false;
    at = end + 1;
  }
  return false;
}

}  // namespace

VanTransport::VanTransport(const std::array<char, kHomeDirBytes>& home_dir, platform::INotifier& notifier,
                           VanTimeouts timeouts)
    : m_HomeDir(home_dir), m_Notifier(notifier), m_Timeouts(timeouts) {
  // A server that vanishes mid-write must give a failed send, not end the
  // agent.
  platform::IgnoreBrokenPipeSignal();
}

VanTransport::~VanTransport() {
  Close();
  ForgetContext();
}

SSL_CTX* VanTransport::InitSslContext(const std::string& cert_file, const std::string& key_file,
                                      const std::string& ca_file) {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  // SSL 3.0 is gone: any version from TLS 1.2 up.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) FatalNetError("SSL_new() error.");
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return nullptr;
  }
  SSL_CTX_set_default_passwd_cb(ctx, NoPassphrase);
  if (SSL_CTX_use_certificate_file(ctx, OpenSslPath(cert_file).c_str(), SSL_FILETYPE_PEM) <= 0) {
    FatalNetError("Unable to read certificate file.");
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, OpenSslPath(key_file).c_str(), SSL_FILETYPE_PEM) <= 0) {
    FatalNetError("Unable to read key file.");
  }
  // Only the CAs of the agent's own file are trusted, never the system's;
  // without them there is no verified connection, so none at all.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ctx, OpenSslPath(ca_file).c_str(), nullptr) != 1) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return nullptr;
  }
  return ctx;
}

SSL_CTX* VanTransport::ClientContext(const std::string& cert_file, const std::string& ca_file) {
  // Stamped before the files are read, so that a change while they are
  // read shows at the next set-up.
  const platform::FileStamp cert_stamp = platform::StampOf(cert_file);
  const platform::FileStamp ca_stamp = platform::StampOf(ca_file);
  if (m_Ctx != nullptr && cert_file == m_CtxCertFile && ca_file == m_CtxCaFile &&
      cert_stamp == m_CtxCertStamp && ca_stamp == m_CtxCaStamp) {
    return m_Ctx;
  }
  // A session made under other certificates is not offered again.
  ForgetContext();
  SSL_CTX* ctx = InitSslContext(cert_file, cert_file, ca_file);
  if (ctx == nullptr) return nullptr;
  ++m_ContextsBuilt;
  // The sessions a server offers are kept here, one at a time, not in the
  // context's own cache.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, OnNewSession);
  m_Ctx = ctx;
  m_CtxCertFile = cert_file;
  m_CtxCaFile = ca_file;
  m_CtxCertStamp = cert_stamp;
  m_CtxCaStamp = ca_stamp;
  return m_Ctx;
}

void VanTransport::ForgetContext() {
  ForgetSession();
  if (m_Ctx != nullptr) SSL_CTX_free(m_Ctx);  // a session still open keeps its own reference
  m_Ctx = nullptr;
  m_CtxCertFile.clear();
  m_CtxCaFile.clear();
  m_CtxCertStamp = {};
  m_CtxCaStamp = {};
}

void VanTransport::ForgetSession() {
  if (m_Session != nullptr) SSL_SESSION_free(m_Session);
  m_Session = nullptr;
  m_SessionPeer = 0;
  m_SessionPort = 0;
  m_SessionName.clear();
}

int VanTransport::OnNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<VanTransport*>(SSL_get_app_data(ssl));
  if (self == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
  // A copy of our own: the connection's session is marked spent when the
  // connection is dropped without a closing handshake, as ours always are.
  SSL_SESSION* kept = SSL_SESSION_dup(session);
  if (kept == nullptr) return 0;
  self->ForgetSession();
  self->m_Session = kept;
  self->m_SessionPeer = self->m_ConnectingPeer;
  self->m_SessionPort = self->m_ConnectingPort;
  self->m_SessionName = self->m_ConnectingName;
  return 0;  // OpenSSL keeps its reference to `session`
}

VanTransport::ServerName VanTransport::ReadServerName(const std::string& home) const {
  std::string value;
  if (platform::FindProfileValue(platform::JoinPath(home, kServerNameFile), kServerNameSection,
                                 kServerNameKey, value) != platform::ProfileLookup::kFound ||
      value.empty()) {
    return {ServerName::Kind::kNone, {}};
  }
  if (IsDottedQuad(value)) return {ServerName::Kind::kAddress, value};
  // Wildcards, blanks, anything else: no name to check against, and no
  // silent fall-back to the address check the setting was meant to replace.
  if (!IsHostName(value)) return {ServerName::Kind::kUnusable, value};
  return {ServerName::Kind::kHost, value};
}

std::int16_t VanTransport::ConnectSsl(const char* address, std::int32_t port) {
  ReleaseTls();  // never overwrite the handles of a connection still open
  m_LastTlsResumed = false;
  m_LastVerifyResult = X509_V_OK;
  const std::string home(m_HomeDir.data(), strnlen(m_HomeDir.data(), m_HomeDir.size()));
  SSL_CTX* ctx = ClientContext(platform::JoinPath(home, rurivo::kCertificateFileName),
                               platform::JoinPath(home, rurivo::kTrustedCaFileName));
  if (ctx == nullptr) return -1;
  const ServerName name = ReadServerName(home);
  if (name.kind == ServerName::Kind::kUnusable) return -1;
  std::uint32_t peer = 0;
  const bool dialable = platform::ParseIpv4Address(address, peer) && ValidPort(port);
  const auto server = std::make_pair(peer, static_cast<std::uint16_t>(dialable ? port : 0));
  // A session was verified against one name (or the address): it is offered
  // only where the check would be the same.
  const bool offer = dialable && m_Session != nullptr && m_SessionPeer == server.first &&
                     m_SessionPort == server.second && m_SessionName == name.value &&
                     std::find(m_NoResume.begin(), m_NoResume.end(), server) == m_NoResume.end();
  bool handshake_failed = false;
  const std::int16_t r = ConnectSslOnce(ctx, peer, server.second, name, offer, handshake_failed);
  if (r == 0 || !offer || !handshake_failed) return r;
  // The handshake broke with a session offered: this server is not offered
  // one again, and the set-up is made once more as a first one.
  ForgetSession();
  if (m_NoResume.size() < kMaxNoResumeServers) m_NoResume.push_back(server);
  return ConnectSslOnce(ctx, peer, server.second, name, false, handshake_failed);
}

std::int16_t VanTransport::ConnectSslOnce(SSL_CTX* ctx, std::uint32_t peer, std::uint16_t port,
                                          const ServerName& name, bool offer_session,
                                          bool& handshake_failed) {
  handshake_failed = false;
  m_SslSocket = platform::CreateTcpSocket();
  if (m_SslSocket == platform::kNoSocket) FatalNetError("Unable to create socket.");

  SSL* ssl = nullptr;
  const auto fail = [&]() -> std::int16_t {
    platform::CloseSocket(m_SslSocket);
    m_SslSocket = platform::kNoSocket;
    if (ssl != nullptr) SSL_free(ssl);
    m_Ssl = nullptr;
    ERR_clear_error();
    return -1;
  };

  if (!platform::SetReceiveTimeout(m_SslSocket, m_Timeouts.tls_socket_ms)) return fail();
  if (!platform::SetSendTimeout(m_SslSocket, m_Timeouts.tls_socket_ms)) return fail();
  // Latency only: a socket that refuses it still works.
  (void)platform::SetNoDelay(m_SslSocket);

  if (port == 0) return fail();
  if (platform::ConnectSocketWithin(m_SslSocket, peer, port, m_Timeouts.connect_ms) !=
      platform::SocketWait::kReady) {
    return fail();
  }

  ssl = SSL_new(ctx);
  if (ssl == nullptr) return fail();
  if (name.kind == ServerName::Kind::kHost) {
    // The certificate must hold the configured name, which the handshake
    // also names for a server with several certificates (SNI).
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, name.value.c_str()) != 1 ||
        SSL_set_tlsext_host_name(ssl, name.value.c_str()) != 1) {
      return fail();
    }
  } else {
    // The certificate must name the address actually connected to, or the
    // address the setting gives in its place (never sent as a name).
    char dotted[16];
    const char* expected = name.kind == ServerName::Kind::kAddress ? name.value.c_str() : dotted;
    if (!platform::FormatIpv4Address(peer, dotted, sizeof dotted) ||
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), expected) != 1) {
      return fail();
    }
  }
  BIO* bio = BIO_new_socket(static_cast<int>(m_SslSocket), BIO_NOCLOSE);
  if (bio == nullptr) return fail();
  SSL_set_bio(ssl, bio, bio);
  SSL_set_app_data(ssl, this);
  m_ConnectingPeer = peer;
  m_ConnectingPort = port;
  m_ConnectingName = name.value;
  // A resumed session was verified, against the same CAs and the same
  // name or address, when it was made.
  if (offer_session && SSL_set_session(ssl, m_Session) != 1) return fail();
  // The whole handshake within the socket's limit, however slowly the
  // server's part of it comes.
  const Deadline deadline(m_Timeouts.tls_socket_ms);
  for (;;) {
    ERR_clear_error();
    const int r = SSL_connect(ssl);
    if (r == 1) break;
    const int error = SSL_get_error(ssl, r);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      // The server refused the handshake (one that is too slow, or a request
      // to end the agent, is no reason to try again without a session).
      handshake_failed = true;
      m_LastVerifyResult = SSL_get_verify_result(ssl);
      return fail();
    }
    if (!AwaitTls(error, m_SslSocket, deadline)) return fail();
  }
  m_LastTlsResumed = SSL_session_reused(ssl) == 1;
  m_Ssl = ssl;
  return 0;
}

platform::SocketHandle VanTransport::ConnectTcp(const char* address, std::int32_t port) {
  std::uint32_t peer = 0;
  if (!platform::ParseIpv4Address(address, peer) || !ValidPort(port)) return platform::kNoSocket;
  const platform::SocketHandle socket = platform::CreateTcpSocket();
  if (socket == platform::kNoSocket) return platform::kNoSocket;
  (void)platform::SetNoDelay(socket);  // latency only
  if (platform::ConnectSocketWithin(socket, peer, static_cast<std::uint16_t>(port), m_Timeouts.connect_ms) !=
      platform::SocketWait::kReady) {
    platform::CloseSocket(socket);
    return platform::kNoSocket;
  }
  return socket;
}

void VanTransport::CloseTcp(platform::SocketHandle socket) {
  if (socket == platform::kNoSocket) return;
  platform::CloseSocket(socket);
  // A handle closed here must not be closed again later: the number may
  // already belong to someone else.
  if (socket == m_VanSocket) m_VanSocket = platform::kNoSocket;
}

void VanTransport::ReleaseTls() {
  if (m_SslSocket != platform::kNoSocket) {
    platform::CloseSocket(m_SslSocket);
    m_SslSocket = platform::kNoSocket;
  }
  if (m_Ssl != nullptr) {
    SSL_free(m_Ssl);  // no closing handshake is sent
    m_Ssl = nullptr;
  }
}

std::int16_t VanTransport::Connect(VanLinkKind kind, const char* address, std::int32_t port) {
  Close();
  if (kind == VanLinkKind::kTls) return ConnectSsl(address, port) < 0 ? -1 : 0;
  m_VanSocket = ConnectTcp(address, port);
  return m_VanSocket == platform::kNoSocket ? -1 : 0;
}

void VanTransport::Close() {
  CloseTcp(m_VanSocket);
  ReleaseTls();
}

VanOutcome VanTransport::Perform(const VanAction& action) {
  switch (action.kind) {
    case VanAction::Kind::kConnect: return {Connect(action.link, action.address, action.port)};
    case VanAction::Kind::kSend:
      if (action.bytes.size() > static_cast<std::size_t>(kNetBufferBytes)) return {-1};
      return {SendData(action.bytes.data(), static_cast<int>(action.bytes.size()))};
    case VanAction::Kind::kReceiveExactly:
      return {RecvTimed(m_VanSocket, action.into, action.length, action.seconds)};
    case VanAction::Kind::kReceiveSome: return {ReceiveData(action.into)};
    case VanAction::Kind::kClose: Close(); return {0};
    case VanAction::Kind::kDone: break;
  }
  return {action.result};
}

int VanTransport::WriteOnce(int length) {
  if (PlainMode()) return SendAll(m_VanSocket, m_Buffer.data(), length);
  if (m_Ssl == nullptr) return -1;
  // The socket's 20 s for the whole record, not for each piece of it.
  const Deadline deadline(m_Timeouts.tls_socket_ms);
  for (;;) {
    ERR_clear_error();
    const int n = SSL_write(m_Ssl, m_Buffer.data(), length);
    if (n > 0) return n;
    if (!AwaitTls(SSL_get_error(m_Ssl, n), m_SslSocket, deadline)) {
      ERR_clear_error();
      return -1;
    }
  }
}

int VanTransport::ReadOnce(int most) {
  m_Buffer.fill(0);
  if (PlainMode()) {
    if (m_VanSocket == platform::kNoSocket) return -1;
    // The plain socket has no time-out of its own: the deadline gives it one.
    const Deadline deadline(m_Timeouts.plain_read_ms);
    for (;;) {
      if (!Await(m_VanSocket, platform::SocketEvent::kReadable, deadline)) return -1;
      const int n = RecvRetry(m_VanSocket, m_Buffer.data(), most);
      if (n >= 0 || !WouldWait()) return n;
    }
  }
  if (m_Ssl == nullptr) return -1;
  // One read: the record that holds the answer must be whole within the
  // socket's limit, however slowly its bytes come.
  const Deadline deadline(m_Timeouts.tls_socket_ms);
  for (;;) {
    ERR_clear_error();
    const int n = SSL_read(m_Ssl, m_Buffer.data(), most);
    if (n > 0) return n;
    const int error = SSL_get_error(m_Ssl, n);
    if (error == SSL_ERROR_ZERO_RETURN) {
      ERR_clear_error();
      return 0;
    }
    if (!AwaitTls(error, m_SslSocket, deadline)) {
      ERR_clear_error();
      return -1;
    }
  }
}

std::int16_t VanTransport::SendText(const char* text) {
  if (text == nullptr) return -1;
  const std::size_t length = strnlen(text, kMaxTextLength);
  if (length == 0) return -1;  // nothing to send counts as a failed send
  std::memcpy(m_Buffer.data(), text, length);
  return WriteOnce(static_cast<int>(length)) > 0 ? 0 : -1;
}

std::int16_t VanTransport::SendData(const std::uint8_t* bytes, int length) {
  if (bytes == nullptr || length < 1 || length > kNetBufferBytes) return -1;
  std::memcpy(m_Buffer.data(), bytes, static_cast<std::size_t>(length));
  const int n = WriteOnce(length);
  return static_cast<std::int16_t>(n > 0 ? n : -1);
}

std::string VanTransport::ReceiveText() {
  const int n = ReadOnce();
  std::string text;
  if (n > 0) {
    const char* chars = reinterpret_cast<const char*>(m_Buffer.data());
    text.assign(chars, strnlen(chars, static_cast<std::size_t>(n)));
  }
  // The greeting read here carries the session key.
  OPENSSL_cleanse(m_Buffer.data(), m_Buffer.size());
  return text;
}

std::int16_t VanTransport::ReceiveData(std::span<std::uint8_t> destination) {
  if (destination.empty()) return -1;
  const int n = ReadOnce(static_cast<int>(std::min<std::size_t>(destination.size(), kNetBufferBytes)));
  if (n > 0) std::memcpy(destination.data(), m_Buffer.data(), static_cast<std::size_t>(n));
  // The greeting read here carries the session key.
  OPENSSL_cleanse(m_Buffer.data(), m_Buffer.size());
  return static_cast<std::int16_t>(n > 0 ? n : -1);
}

std::int16_t VanTransport::SendAll(platform::SocketHandle socket, const std::uint8_t* bytes, int length) {
  if (socket == platform::kNoSocket || bytes == nullptr || length < 0 || length > kNetBufferBytes) return 0;
  // A server that takes nothing in holds a send no longer than a read.
  const Deadline deadline(m_Timeouts.plain_read_ms);
  int total = 0;
  while (total < length) {
    const long n = platform::SendSome(socket, bytes + total, static_cast<std::size_t>(length - total));
    if (n > 0) {
      total += static_cast<int>(n);
      continue;
    }
    if (n == 0 || !WouldWait() || !Await(socket, platform::SocketEvent::kWritable, deadline)) return 0;
  }
  return static_cast<std::int16_t>(total);
}

std::int16_t VanTransport::RecvRetry(platform::SocketHandle socket, std::uint8_t* buffer, int size) {
  if (buffer == nullptr || size < 0 || size > std::numeric_limits<std::int16_t>::max()) return -1;
  return static_cast<std::int16_t>(platform::ReceiveSome(socket, buffer, static_cast<std::size_t>(size)));
}

std::int16_t VanTransport::RecvTimed(platform::SocketHandle socket, std::span<std::uint8_t> buffer,
                                     int length, int seconds) {
  if (buffer.empty() || length < 0 || static_cast<std::size_t>(length) > buffer.size() || seconds < 0 ||
      seconds > std::numeric_limits<int>::max() / 1000) {
    return -2;
  }
  // `seconds` bounds the whole read, not each wait: a server that sends a
  // byte at a time is no slower to give up on than a silent one.
  const Deadline deadline(seconds == 0 ? -1 : seconds * 1000);
  const int any_bytes = static_cast<int>(std::min<std::size_t>(buffer.size(), kRecvTimedAnyBytes));
  int total = 0;
  for (;;) {
    const platform::SocketWait ready =
        platform::WaitForSocket(socket, platform::SocketEvent::kReadable, deadline.LeftMs());
    // The time is up, or the agent is to end: a time-out, even with some
    // bytes in already.
    if (ready == platform::SocketWait::kTimedOut || ready == platform::SocketWait::kEnding) return 0;
    if (ready == platform::SocketWait::kFailed) return -2;
    const int n = length != 0 ? RecvRetry(socket, buffer.data() + total, length - total)
                              : RecvRetry(socket, buffer.data(), any_bytes);
    if (n == 0) return -1;
    if (n < 0 && WouldWait()) continue;
    if (n < 0) return -2;
    total += n;
    if (total >= length) return static_cast<std::int16_t>(total);
  }
}

void VanTransport::FatalNetError(const char* message) {
  m_Notifier.ShowMessage(message, rurivo::kAgentWindowTitle);
  platform::EndProcess(0);
}

}  // namespace varnik

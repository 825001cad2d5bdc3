#include "link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace vansim {
namespace {

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string OpensslError(const char* what) {
  std::string text = what;
  // This takes the oldest queued error, usually the nearest to the cause. The rest is cleared
  // below, because SSL_get_error also looks at this queue and leftovers would distort the result
  // of a later call.
  const unsigned long code = ERR_get_error();
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  return text;
}

void SetSocketTimeouts(int fd, int timeout_ms) {
  // 1500 ms becomes 1 s and 500000 microseconds.
  timeval limit{timeout_ms / 1000, static_cast<suseconds_t>(timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Waits until `fd` is readable; 1 readable, 0 time-out, -1 error.
int WaitReadable(int fd, int timeout_ms) {
  // The deadline is fixed once, so a poll restarted after a signal waits only for the time that is
  // left. A negative remainder is passed as 0, since poll takes a negative time-out as no limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
  }
}

void SleepMs(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

Listener::~Listener() {
  if (m_Fd >= 0) ::close(m_Fd);
}

bool Listener::Open(int port, std::string& error) {
  m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_Fd < 0) {
    error = SystemError("socket");
    return false;
  }
  const int on = 1;
  ::setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = SystemError("bind 127.0.0.1");
    return false;
  }
  if (::listen(m_Fd, 8) != 0) {
    error = SystemError("listen");
    return false;
  }
  socklen_t length = sizeof address;
  ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_Port = ntohs(address.sin_port);
  return true;
}

int Listener::Accept(std::string& peer, std::string& error) {
  for (;;) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(m_Fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      error = SystemError("accept");
      return -1;
    }
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    // Each send goes out as it is written, as a server's separate answers do.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
  }
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(m_Ctx); }

bool TlsServerContext::Load(const std::string& cert, const std::string& key, const std::string& ca,
                            std::string& error) {
  m_Ctx = SSL_CTX_new(TLS_server_method());
  if (m_Ctx == nullptr) {
    error = OpensslError("SSL_CTX_new");
    return false;
  }
  SSL_CTX_set_min_proto_version(m_Ctx, TLS1_2_VERSION);
  // The agent drops its connections without a closing handshake.
  SSL_CTX_set_options(m_Ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (SSL_CTX_use_certificate_chain_file(m_Ctx, cert.c_str()) != 1) {
    error = OpensslError(("certificate " + cert).c_str());
    return false;
  }
  if (SSL_CTX_use_PrivateKey_file(m_Ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(m_Ctx) != 1) {
    error = OpensslError(("private key " + key).c_str());
    return false;
  }
  if (SSL_CTX_load_verify_locations(m_Ctx, ca.c_str(), nullptr) != 1) {
    error = OpensslError(("CA " + ca).c_str());
    return false;
  }
  STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca.c_str());
  if (names != nullptr) SSL_CTX_set_client_CA_list(m_Ctx, names);
  SSL_CTX_set_verify(m_Ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  // A server that verifies clients may resume their sessions only within
  // a named context: the agent's resumption is tried against this one.
  SSL_CTX_set_session_id_context(m_Ctx, reinterpret_cast<const unsigned char*>("vansim"), 6);
  return true;
}

Link::Link(int fd) : m_Fd(fd) {}

Link::~Link() { Release(); }

void Link::Release() {
  if (m_Ssl != nullptr) {
    SSL_free(m_Ssl);
    m_Ssl = nullptr;
  }
  if (m_Fd >= 0) {
    ::close(m_Fd);
    m_Fd = -1;
  }
}

bool Link::StartTls(SSL_CTX* ctx, int timeout_ms, std::string& error) {
  m_Ssl = SSL_new(ctx);
  if (m_Ssl == nullptr || SSL_set_fd(m_Ssl, m_Fd) != 1) {
    error = OpensslError("SSL_new");
    return false;
  }
  // Blocking calls inside OpenSSL end at the time limit too.
  SetSocketTimeouts(m_Fd, timeout_ms);
  if (SSL_accept(m_Ssl) != 1) {
    const long verify = SSL_get_verify_result(m_Ssl);
    error = OpensslError("handshake");
    if (verify != X509_V_OK)
      error += std::string(" (client certificate: ") + X509_verify_cert_error_string(verify) + ")";
    return false;
  }
  const char* name = SSL_get_servername(m_Ssl, TLSEXT_NAMETYPE_host_name);
  m_ServerName = name != nullptr ? name : "";
  return true;
}

bool Link::SendDripped(const std::uint8_t* bytes, std::size_t count, int gap_ms, std::size_t& sent,
                       std::string& error) {
  sent = 0;
  if (m_Fd < 0) {
    error = "the connection is closed";
    return false;
  }
  std::vector<std::uint8_t> wire(bytes, bytes + count);
  if (m_Ssl != nullptr) {
    // The record is written into memory first, then its bytes go out by
    // hand: the client's reads see a record that takes its time to arrive.
    BIO* on_socket = SSL_get_wbio(m_Ssl);
    BIO* in_memory = BIO_new(BIO_s_mem());
    if (on_socket == nullptr || in_memory == nullptr || BIO_up_ref(on_socket) != 1) {
      BIO_free(in_memory);
      error = OpensslError("BIO_new");
      return false;
    }
    SSL_set0_wbio(m_Ssl, in_memory);
    const int n = SSL_write(m_Ssl, bytes, static_cast<int>(count));
    char* data = nullptr;
    const long length = BIO_get_mem_data(in_memory, &data);
    wire.assign(data, data + (length > 0 ? length : 0));
    SSL_set0_wbio(m_Ssl, on_socket);  // frees the memory BIO
    if (n <= 0) {
      error = OpensslError("SSL_write");
      return false;
    }
  }
  for (const std::uint8_t byte : wire) {
    if (sent > 0 && gap_ms > 0) SleepMs(gap_ms);
    ssize_t n = -1;
    do {
      n = ::send(m_Fd, &byte, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
      error = SystemError("send");
      return false;
    }
    ++sent;
  }
  return true;
}

bool Link::Send(const std::uint8_t* bytes, std::size_t count, std::string& error) {
  if (m_Fd < 0) {
    error = "the connection is closed";
    return false;
  }
  if (m_Ssl != nullptr) {
    std::size_t done = 0;
    while (done < count) {
      const int n = SSL_write(m_Ssl, bytes + done, static_cast<int>(count - done));
      if (n <= 0) {
        error = OpensslError("SSL_write");
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::send(m_Fd, bytes + done, count - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = SystemError("send");
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

long Link::Read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms, std::string& error) {
  if (m_Fd < 0) {
    error = "the connection is closed";
    return kReadFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (m_Ssl == nullptr || SSL_pending(m_Ssl) == 0) {
      const int ready = WaitReadable(m_Fd, left > 0 ? static_cast<int>(left) : 0);
      if (ready == 0) return kReadTimedOut;
      if (ready < 0) {
        error = SystemError("poll");
        return kReadFailed;
      }
    }
    if (m_Ssl == nullptr) {
      const ssize_t n = ::recv(m_Fd, buffer, capacity, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = SystemError("recv");
        return kReadFailed;
      }
      return static_cast<long>(n);
    }
    errno = 0;
    const int n = SSL_read(m_Ssl, buffer, static_cast<int>(capacity));
    if (n > 0) return n;
    const int reason = SSL_get_error(m_Ssl, n);
    if (reason == SSL_ERROR_ZERO_RETURN) return kReadClosed;
    if (reason == SSL_ERROR_WANT_READ) continue;  // a record without data (a ticket, a key update)
    if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0) return kReadClosed;
    error = reason == SSL_ERROR_SYSCALL ? SystemError("SSL_read") : OpensslError("SSL_read");
    return kReadFailed;
  }
}

void Link::Close() {
  if (m_Fd < 0) return;
  ShutdownWrite();
  Release();
}

void Link::Abort() {
  if (m_Fd < 0) return;
  const linger reset{1, 0};
  ::setsockopt(m_Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  Release();
}

void Link::ShutdownWrite() {
  if (m_Fd < 0) return;
  // A second SSL_shutdown would wait for the agent's close_notify, which the
  // agent never sends.
  if (m_Ssl != nullptr && (SSL_get_shutdown(m_Ssl) & SSL_SENT_SHUTDOWN) == 0) SSL_shutdown(m_Ssl);
  ::shutdown(m_Fd, SHUT_WR);
}

}  // namespace vansim

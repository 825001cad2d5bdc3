// The simulator's network end: a listener on 127.0.0.1 and one accepted
// connection, plain or TLS, with reads under a time limit.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vansim {

class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds 127.0.0.1 only; port 0 lets the system choose.
  bool Open(int port, std::string& error);
  int port() const { return m_Port; }
  // Waits for the next connection. Returns its socket, or -1 with `error`.
  int Accept(std::string& peer, std::string& error);

 private:
  int m_Fd = -1;
  int m_Port = 0;
};

// A server context: certificate, key, and the CA that the client's
// certificate must chain to (a client without one is refused).
class TlsServerContext {
 public:
  TlsServerContext() = default;
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  bool Load(const std::string& cert, const std::string& key, const std::string& ca, std::string& error);
  SSL_CTX* get() const { return m_Ctx; }

 private:
  SSL_CTX* m_Ctx = nullptr;
};

// Results of Link::Read besides a positive count.
inline constexpr long kReadClosed = 0;
inline constexpr long kReadTimedOut = -1;
inline constexpr long kReadFailed = -2;

class Link {
 public:
  // Takes ownership of `fd`.
  explicit Link(int fd);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Runs the server handshake within `timeout_ms`; false with `error`.
  bool StartTls(SSL_CTX* ctx, int timeout_ms, std::string& error);

  bool Send(const std::uint8_t* bytes, std::size_t count, std::string& error);
  // Sends the bytes one at a time, `gap_ms` apart, as a slow server does; in
  // TLS the bytes of the one record that holds them. `sent` counts the bytes
  // that went out on the wire.
  bool SendDripped(const std::uint8_t* bytes, std::size_t count, int gap_ms, std::size_t& sent,
                   std::string& error);
  // TLS: the host name the client asked for in its hello, empty for none.
  const std::string& server_name() const { return m_ServerName; }
  // One read of up to `capacity` bytes: the count, kReadClosed when the peer
  // closed, kReadTimedOut, or kReadFailed (with `error`).
  long Read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms, std::string& error);

  // Orderly close (TLS: close_notify first).
  void Close();
  // Abrupt close: no close_notify, and a reset instead of a FIN.
  void Abort();
  // Ends our sending side but keeps reading possible.
  void ShutdownWrite();
  bool open() const { return m_Fd >= 0; }

 private:
  void Release();

  int m_Fd;
  SSL* m_Ssl = nullptr;
  std::string m_ServerName;
};

}  // namespace vansim

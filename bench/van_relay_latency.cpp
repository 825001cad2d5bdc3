// The terminal's network traffic through the real agent, against the floor
// between the same two processes in the same run:
//   - mode "N": one message's round trip (the terminal's write of the
//     message to its read of the whole reply) through the agent, whose
//     every message writes "AppStatus" first, against the same bytes sent
//     straight from this process to the server over TCP;
//   - TLS (mode "S", SEED inside): the message's round trip inside a
//     transaction, against the same bytes over a kept TLS connection; and
//     the whole transaction (CR to the server's last answer on the line)
//     against a bare client that makes the same exchange with a TLS
//     context it keeps (a full handshake each time), and once more
//     against a server that resumes sessions, beside a bare client that
//     resumes them too. The bare client runs on the agent's CPU, as it
//     does the agent's part of the work.
// Samples are taken in turn (one through the agent, one bare). This
// process plays the terminal on the agent's line and is the bare client;
// the VAN server is a child process; the agent is the real program with its
// install folder on the real file system. Each has a CPU of its own where
// the machine has them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent_harness.h"
#include "seed/seed.h"

namespace {

constexpr int kWarmUp = 100;
constexpr int kPlainSamples = 2000;
constexpr int kTlsTransactions = 200;
constexpr int kTlsWarmUp = 10;

const char kKey[] = "0123456789ABCDEF";
const std::string kMessage =
    "\x02"
    "AB0123456789\x03"
    "xy";
const std::string kQuit =
    "\x02"
    "QUIT\x03"
    "xy";
const std::string kReplyText =
    "\x02"
    "REPLY-OF-THE-BENCHMARK-SERVER-0123\x03"
    "zz";
const std::string kLastAnswer = "OK-FINAL";

int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::string Seeded(const std::string& plain) {
  std::array<std::uint8_t, 2048> out{};
  varnik::SeedRoundKey round_key{};
  varnik::SeedEncRoundKey(round_key, reinterpret_cast<const std::uint8_t*>(kKey));
  std::memcpy(out.data(), plain.data(), plain.size());
  const int n = varnik::SeedEncrypt(out.data(), out.data(), static_cast<int>(plain.size()), round_key,
                                    static_cast<int>(out.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n > 0 ? n : 0));
}

// ---- The VAN server (a child process) ---------------------------------------

// Plain: greets with five bytes, answers every read with the reply, and a
// QUIT message with DLE, which ends the terminal's exchange. TLS: greets
// with the key, answers the terminal's ACK with its last answer and every
// other read with the SEED reply. One thread per connection.
void ServePlain(int fd) {
  NoDelay(fd);
  (void)::send(fd, "HELLO", 5, MSG_NOSIGNAL);
  char in[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, in, sizeof in, 0);
    if (n <= 0) break;
    if (static_cast<std::size_t>(n) >= 5 && std::memcmp(in, "\x02QUIT", 5) == 0) {
      (void)::send(fd, "\x10xy", 3, MSG_NOSIGNAL);
    } else {
      (void)::send(fd, kReplyText.data(), kReplyText.size(), MSG_NOSIGNAL);
    }
  }
  ::close(fd);
}

void ServeTls(SSL_CTX* ctx, int fd, const std::string& sealed_reply) {
  NoDelay(fd);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    const std::string greeting = std::string("G") + kKey;
    SSL_write(ssl, greeting.data(), static_cast<int>(greeting.size()));
    char in[4096];
    for (;;) {
      const int n = SSL_read(ssl, in, sizeof in);
      if (n <= 0) break;
      if (n == 1 && in[0] == 0x06) {
        SSL_write(ssl, kLastAnswer.data(), static_cast<int>(kLastAnswer.size()));
      } else {
        SSL_write(ssl, sealed_reply.data(), static_cast<int>(sealed_reply.size()));
      }
    }
  }
  SSL_free(ssl);
  ::close(fd);
}

SSL_CTX* ServerContext(const std::string& certs, bool resumes) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, (certs + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, (certs + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_load_verify_locations(ctx, (certs + "/ca.pem").c_str(), nullptr) != 1) {
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // The agent's certificate is checked, as a VAN server does.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  if (resumes) {
    static const unsigned char kContext[] = "bench";
    SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
  } else {
    // As vansim: tickets go out, but none is ever taken back.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  }
  return ctx;
}

[[noreturn]] void RunServer(int plain, int tls, int tls_resuming, const std::string& certs, int cpu) {
  bench::PinThisThread(cpu);
  SSL_CTX* full = ServerContext(certs, false);
  SSL_CTX* resuming = ServerContext(certs, true);
  if (full == nullptr || resuming == nullptr) ::_exit(3);
  const std::string sealed = Seeded(kReplyText);
  pollfd listeners[3] = {{plain, POLLIN, 0}, {tls, POLLIN, 0}, {tls_resuming, POLLIN, 0}};
  for (;;) {
    if (::poll(listeners, 3, -1) <= 0) continue;
    for (int i = 0; i < 3; ++i) {
      if ((listeners[i].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(listeners[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (i == 0) {
        std::thread(ServePlain, fd).detach();
      } else {
        std::thread(ServeTls, i == 1 ? full : resuming, fd, sealed).detach();
      }
    }
  }
}

// ---- The bare clients -----------------------------------------------------------

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  NoDelay(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool RecvExactly(int fd, std::size_t count) {
  char in[4096];
  while (count > 0) {
    const ssize_t n = ::recv(fd, in, count < sizeof in ? count : sizeof in, 0);
    if (n <= 0) return false;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TlsReadExactly(SSL* ssl, std::size_t count) {
  char in[4096];
  while (count > 0) {
    const int n = SSL_read(ssl, in, static_cast<int>(count < sizeof in ? count : sizeof in));
    if (n <= 0) return false;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// A client context as the agent's: TLS 1.2+, its certificate and key, the
// server verified against the CA file, kept for every connection.
SSL_CTX* ClientContext(const std::string& install) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  const std::string cert = install + "/server2.pem";
  if (SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_load_verify_locations(ctx, (install + "/ca.pem").c_str(), nullptr) != 1) {
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return ctx;
}

struct TlsClient {
  int fd = -1;
  SSL* ssl = nullptr;
  bool Open(SSL_CTX* ctx, int port, SSL_SESSION* session) {
    fd = ConnectTo(port);
    if (fd < 0) return false;
    ssl = SSL_new(ctx);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    if (session != nullptr) SSL_set_session(ssl, session);
    return SSL_connect(ssl) == 1;
  }
  void Close() {
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
    ssl = nullptr;
    fd = -1;
  }
};

// One transaction as the agent makes it with the server: the set-up, the
// greeting, the message and its reply, the ACK and the last answer.
// `session` (may be null) is offered, and replaced by the new one.
bool BareTransaction(SSL_CTX* ctx, int port, SSL_SESSION** session, const std::string& sealed_message,
                     std::size_t sealed_reply) {
  TlsClient c;
  bool ok = c.Open(ctx, port, session != nullptr ? *session : nullptr) && TlsReadExactly(c.ssl, 17) &&
            SSL_write(c.ssl, sealed_message.data(), static_cast<int>(sealed_message.size())) > 0 &&
            TlsReadExactly(c.ssl, sealed_reply) && SSL_write(c.ssl, "\x06", 1) == 1 &&
            TlsReadExactly(c.ssl, kLastAnswer.size());
  if (ok && session != nullptr) {
    // A copy, as the agent keeps one: closed without a closing handshake,
    // the connection's own session is marked spent.
    if (*session != nullptr) SSL_SESSION_free(*session);
    *session = SSL_SESSION_dup(SSL_get0_session(c.ssl));
  }
  c.Close();
  return ok;
}

// ---- Through the agent ------------------------------------------------------------

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string Destination(char mode, int port) {
  char text[32];
  std::snprintf(text, sizeof text, "%c127000000001%05d\n", mode, port);
  return text;
}

bool Dial(termsim::TermPeer& terminal, char mode, int port, std::size_t greeting) {
  std::vector<std::uint8_t> got;
  return terminal.Send(std::vector<std::uint8_t>{0x0D}) && terminal.ReadExactly(12, got, 5000) &&
         terminal.Send(Bytes(Destination(mode, port))) && terminal.ReadExactly(greeting, got, 5000);
}

bool RoundTrip(termsim::TermPeer& terminal, const std::string& message, std::size_t reply) {
  std::vector<std::uint8_t> got;
  return terminal.Send(Bytes(message)) && terminal.ReadExactly(reply, got, 5000);
}

int Run(const bench::CpuPlan& plan, const std::string& run) {
  const std::string certs = run + "/certs";
  const std::string make =
      std::string(RURIVO_SOURCE_DIR) + "/tools/vansim/make-test-certs " + certs + " >/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "van_relay_latency: make-test-certs failed\n");
    return 1;
  }
  int plain_port = 0, tls_port = 0, resuming_port = 0;
  const int plain = Listen(plain_port);
  const int tls = Listen(tls_port);
  const int resuming = Listen(resuming_port);
  if (plain < 0 || tls < 0 || resuming < 0) return 1;
  const pid_t server = ::fork();
  if (server == 0) RunServer(plain, tls, resuming, certs, plan.server);
  ::close(plain);
  ::close(tls);
  ::close(resuming);
  struct ServerGuard {
    pid_t pid;
    ~ServerGuard() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } guard{server};

  bench::AgentHarness harness;
  std::string error;
  bench::AgentOptions options;
  options.cpu = plan.agent;
  options.label = "relay";
  if (!harness.Prepare(options, error)) {
    std::fprintf(stderr, "van_relay_latency: %s\n", error.c_str());
    return 1;
  }
  for (const char* name : {"server2.pem", "ca.pem"}) {
    const std::string copy = "cp " + certs + "/" + name + " " + harness.install_folder() + "/";
    if (std::system(copy.c_str()) != 0) return 1;
  }
  if (!harness.Launch(bench::AgentHarness::AgentPath(VARNIK_AGENT_PATH), {"--headless"}, error) ||
      !harness.AnswerProbe(error) || !harness.WaitForWindow(error)) {
    std::fprintf(stderr, "van_relay_latency: %s\n", error.c_str());
    return 1;
  }
  termsim::TermPeer& terminal = harness.terminal();
  (void)terminal.ReadBurst(50, 20);

  std::printf("VAN traffic through the real agent; %s\n", plan.Describe().c_str());
  std::printf("  install folder: %s\n", bench::FileSystemOf(harness.install_folder()).c_str());

  // Mode "N": one long exchange, each message's round trip beside a bare
  // one over TCP to the same server.
  const int bare = ConnectTo(plain_port);
  if (bare < 0 || !RecvExactly(bare, 5) || !Dial(terminal, 'N', plain_port, 5)) {
    std::fprintf(stderr, "van_relay_latency: mode N exchange did not start\n");
    return 1;
  }
  std::vector<double> relay_n, bare_tcp;
  for (int i = 0; i < kWarmUp + kPlainSamples; ++i) {
    double t = bench::NowUs();
    if (!RoundTrip(terminal, kMessage, kReplyText.size())) {
      std::fprintf(stderr, "van_relay_latency: mode N round trip %d failed\n", i);
      return 1;
    }
    if (i >= kWarmUp) relay_n.push_back(bench::NowUs() - t);
    t = bench::NowUs();
    if (::send(bare, kMessage.data(), kMessage.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(kMessage.size()) ||
        !RecvExactly(bare, kReplyText.size())) {
      return 1;
    }
    if (i >= kWarmUp) bare_tcp.push_back(bench::NowUs() - t);
  }
  ::close(bare);
  (void)RoundTrip(terminal, kQuit, 3);  // DLE: the exchange ends

  std::printf("mode \"N\", message of %zu bytes, reply of %zu:\n", kMessage.size(), kReplyText.size());
  const bench::Figures n = bench::Summarise(relay_n);
  const bench::Figures floor_n = bench::Summarise(bare_tcp);
  bench::PrintComparison("round trip through the agent", n, "bare TCP, same processes", floor_n);
  std::printf("  target: at most 200 us over bare TCP at the median: +%.1f us (%s); p99 +%.1f us\n",
              n.median - floor_n.median, n.median - floor_n.median <= 200 ? "met" : "NOT met",
              n.p99 - floor_n.p99);

  // TLS: transactions through the agent, each beside a bare one and a
  // round trip over a kept bare TLS connection.
  SSL_CTX* client = ClientContext(harness.install_folder());
  if (client == nullptr) return 1;
  const std::string sealed_message = Seeded(kMessage);
  const std::string sealed_reply = Seeded(kReplyText);
  for (const bool resumes : {false, true}) {
    const int port = resumes ? resuming_port : tls_port;
    TlsClient kept;
    if (!kept.Open(client, port, nullptr) || !TlsReadExactly(kept.ssl, 17)) return 1;
    SSL_SESSION* session = nullptr;
    std::vector<double> agent_rt, agent_tx, bare_rt, bare_tx;
    for (int i = 0; i < kTlsWarmUp + kTlsTransactions; ++i) {
      const bool keep = i >= kTlsWarmUp;
      const double start = bench::NowUs();
      if (!Dial(terminal, 'S', port, 1)) {
        std::fprintf(stderr, "van_relay_latency: TLS transaction %d did not start\n", i);
        return 1;
      }
      const double sent = bench::NowUs();
      std::vector<std::uint8_t> got;
      if (!RoundTrip(terminal, kMessage, kReplyText.size())) return 1;
      const double replied = bench::NowUs();
      if (!terminal.Send(std::vector<std::uint8_t>{0x06}) ||
          !terminal.ReadExactly(kLastAnswer.size(), got, 5000)) {
        return 1;
      }
      const double ended = bench::NowUs();
      if (keep) {
        agent_rt.push_back(replied - sent);
        agent_tx.push_back(ended - start);
      }
      // The bare client does the agent's part of the work, on the agent's
      // CPU.
      bench::PinThisThread(plan.agent);
      double t = bench::NowUs();
      const bool bare_ok =
          BareTransaction(client, port, resumes ? &session : nullptr, sealed_message, sealed_reply.size());
      if (keep) bare_tx.push_back(bench::NowUs() - t);
      bench::PinThisThread(plan.terminal);
      if (!bare_ok) {
        std::fprintf(stderr, "van_relay_latency: a bare TLS transaction failed\n");
        return 1;
      }
      t = bench::NowUs();
      if (SSL_write(kept.ssl, sealed_message.data(), static_cast<int>(sealed_message.size())) <= 0 ||
          !TlsReadExactly(kept.ssl, sealed_reply.size())) {
        return 1;
      }
      if (keep) bare_rt.push_back(bench::NowUs() - t);
    }
    kept.Close();
    if (session != nullptr) SSL_SESSION_free(session);
    std::printf("TLS with SEED (mode \"S\"), %s:\n",
                resumes ? "a server that resumes sessions (the agent and the bare client resume them)"
                        : "a server that resumes no session (a full handshake every time)");
    const bench::Figures rt = bench::Summarise(agent_rt);
    bench::PrintComparison("message round trip via the agent", rt, "bare TLS, kept connection",
                           bench::Summarise(bare_rt));
    const bench::Figures tx = bench::Summarise(agent_tx);
    const bench::Figures floor_tx = bench::Summarise(bare_tx);
    bench::PrintComparison("transaction via the agent", tx,
                           resumes ? "bare client, kept context, resuming" : "bare client, kept context",
                           floor_tx);
    if (!resumes) {
      std::printf("  target: transaction at most x1.20 the bare client: x%.2f (%s)\n",
                  tx.median / floor_tx.median, tx.median <= 1.2 * floor_tx.median ? "met" : "NOT met");
    }
  }
  SSL_CTX_free(client);
  return 0;
}

}  // namespace

int main() {
  const bench::CpuPlan plan = bench::CpuPlan::Make();
  bench::PinThisThread(plan.terminal);
  const std::string run = bench::MakeRunFolder("relay-certs");
  if (run.empty()) {
    std::fprintf(stderr, "van_relay_latency: cannot make a folder\n");
    return 1;
  }
  const int status = Run(plan, run);
  bench::RemoveFolder(run);
  return status;
}

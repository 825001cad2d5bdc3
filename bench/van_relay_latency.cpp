// The latency the agent adds to one relayed message: from the start of
// RelayToVan to the reply's first byte written to the terminal, less the
// time the server itself spent between reading the message and sending its
// reply. The server is a minimal one in this process (plain TCP, and TLS
// with certificates made by make-test-certs), answering at once. Printed as
// median and 99th percentile, with a bare-socket exchange of the same bytes
// for comparison.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "network/van_relay.h"
#include "network/van_transport.h"
#include "platform/notifier.h"
#include "seed/seed.h"
#include "core/settings_port.h"
#include "core/terminal_writer.h"
#include "core/terminal_session.h"

namespace {

constexpr int kWarmUp = 200;
constexpr int kSamples = 3000;
const char kGreeting[] = "Gbenchmark-key-16";  // first byte, then the key
const std::uint8_t kMessage[] = {0x02, 'N', 'I', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x03, 'x', 'y'};
const char kReplyText[] = "\x02REPLY-OF-THE-BENCHMARK-SERVER-0123\x03zz";

double NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Notes when the first byte of a reply reaches the terminal.
class TimingTerminal final : public varnik::ITerminalWriter {
 public:
  int Write(const std::uint8_t*, int count) override {
    if (first_us_ == 0) first_us_ = NowUs();
    return count;
  }
  void Purge() override {}
  void Arm() { first_us_ = 0; }
  double first_us() const { return first_us_; }

 private:
  double first_us_ = 0;
};

class NoSettings final : public varnik::ISettingsStore {
 public:
  int LoadSettings() override { return 0; }
  int SaveSettings() override { return 0; }
};

// The in-process server: greets, then answers every read with the reply,
// noting how long it took from the read's return to the send.
class EchoServer {
 public:
  EchoServer(bool tls, const std::string& cert_dir) : tls_(tls) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listen_fd_, 4) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      std::fprintf(stderr, "van_relay_latency: cannot listen\n");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    if (tls_) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      if (ctx_ == nullptr ||
          SSL_CTX_use_certificate_file(ctx_, (cert_dir + "/server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_, (cert_dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
        std::fprintf(stderr, "van_relay_latency: cannot load the server certificate\n");
        std::exit(1);
      }
    }
    // The reply as the relay will read it: SEED under the greeting's key
    // (the plain mode sends it as it is).
    std::memcpy(reply_.data(), kReplyText, sizeof kReplyText - 1);
    reply_length_ = sizeof kReplyText - 1;
    if (tls_) {
      std::uint8_t key[varnik::kSeedKeySize] = {};
      std::memcpy(key, kGreeting + 1, varnik::kSeedKeySize);
      varnik::SeedRoundKey round_key{};
      varnik::SeedEncRoundKey(round_key, key);
      reply_length_ = varnik::SeedEncrypt(reply_.data(), reply_.data(), static_cast<int>(reply_length_), round_key,
                                          static_cast<int>(reply_.size()));
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoServer() {
    thread_.join();
    ::close(listen_fd_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }
  double last_processing_us() const { return processing_us_.load(); }

 private:
  void Serve() {
    // Two connections: the relay's, then the bare client's.
    for (int round = 0; round < 2; ++round) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      SSL* ssl = nullptr;
      if (tls_) {
        ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(fd);
          continue;
        }
      }
      const auto send_all = [&](const std::uint8_t* bytes, std::size_t n) {
        return ssl != nullptr ? SSL_write(ssl, bytes, static_cast<int>(n)) > 0
                              : ::send(fd, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
      };
      const std::size_t greeting_length = tls_ ? sizeof kGreeting - 1 : 5;
      send_all(reinterpret_cast<const std::uint8_t*>(kGreeting), greeting_length);
      std::array<std::uint8_t, 4096> in{};
      for (;;) {
        const long n = ssl != nullptr ? SSL_read(ssl, in.data(), static_cast<int>(in.size()))
                                      : ::recv(fd, in.data(), in.size(), 0);
        if (n <= 0) break;
        const double got = NowUs();
        processing_us_.store(NowUs() - got);
        if (!send_all(reply_.data(), reply_length_)) break;
      }
      if (ssl != nullptr) SSL_free(ssl);
      ::close(fd);
    }
  }

  bool tls_;
  int listen_fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::array<std::uint8_t, 2048> reply_{};
  std::size_t reply_length_ = 0;
  std::atomic<double> processing_us_{0};
  std::thread thread_;
};

struct Figures {
  double median;
  double p99;
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// A client with nothing of the agent: one send, one read, on the same kind
// of connection, for the floor the loopback and TLS themselves set.
std::vector<double> BareRoundTrips(bool tls, int port, const std::string& cert_dir) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<double> samples;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return samples;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  if (tls) {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, (cert_dir + "/ca.pem").c_str(), nullptr);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) return samples;
  }
  std::array<std::uint8_t, 4096> in{};
  const auto read_once = [&] {
    return ssl != nullptr ? SSL_read(ssl, in.data(), static_cast<int>(in.size()))
                          : static_cast<int>(::recv(fd, in.data(), in.size(), 0));
  };
  read_once();  // the greeting
  for (int i = 0; i < kWarmUp + kSamples; ++i) {
    const double start = NowUs();
    if (ssl != nullptr) {
      SSL_write(ssl, kMessage, sizeof kMessage);
    } else {
      ::send(fd, kMessage, sizeof kMessage, MSG_NOSIGNAL);
    }
    if (read_once() <= 0) break;
    if (i >= kWarmUp) samples.push_back(NowUs() - start);
  }
  if (ssl != nullptr) SSL_free(ssl);
  if (ctx != nullptr) SSL_CTX_free(ctx);
  ::close(fd);
  return samples;
}

int Run(bool tls, const std::string& home) {
  EchoServer server(tls, home);
  varnik::TerminalSession session;
  TimingTerminal terminal;
  varnik::Settings settings;
  NoSettings store;
  platform::StderrNotifier notifier;
  std::array<char, varnik::kHomeDirBytes> home_dir{};
  std::snprintf(home_dir.data(), home_dir.size(), "%s", home.c_str());
  varnik::VanTransport transport(home_dir, notifier);
  varnik::VanRelay relay(session, terminal, settings, store, transport);

  char destination[32];
  std::snprintf(destination, sizeof destination, "127000000001%05d", server.port());
  session.m_VanMode = tls ? 'S' : 'N';
  std::memcpy(session.m_MsgBuf.data(), destination, 17);
  session.m_MsgLen = 17;
  if (relay.OpenVanSession() != 1) {
    std::fprintf(stderr, "van_relay_latency: the relay could not connect\n");
    return 1;
  }
  std::vector<double> round_trips, added;
  round_trips.reserve(kSamples);
  added.reserve(kSamples);
  for (int i = 0; i < kWarmUp + kSamples; ++i) {
    std::memcpy(session.m_MsgBuf.data(), kMessage, sizeof kMessage);
    terminal.Arm();
    const double start = NowUs();
    const int r = relay.RelayToVan(session.m_MsgBuf.data(), sizeof kMessage);
    if (r != 1 || terminal.first_us() == 0) {
      std::fprintf(stderr, "van_relay_latency: relay failed (%d)\n", r);
      return 1;
    }
    if (i < kWarmUp) continue;
    const double total = terminal.first_us() - start;
    round_trips.push_back(total);
    added.push_back(total - server.last_processing_us());
  }
  relay.CloseVanConnection();
  const std::vector<double> bare = BareRoundTrips(tls, server.port(), home);
  if (bare.empty()) {
    std::fprintf(stderr, "van_relay_latency: the bare client could not connect\n");
    return 1;
  }

  const Figures rt = Summarise(round_trips);
  const Figures ag = Summarise(added);
  const Figures br = Summarise(bare);
  std::printf("%s, %d round trips of a %zu-byte message and a %zu-byte reply:\n",
              tls ? "TLS with SEED (mode \"S\")" : "plain TCP (mode \"N\")", kSamples, sizeof kMessage,
              sizeof kReplyText - 1);
  std::printf("  RelayToVan start -> first reply byte to the terminal: median %.1f us, p99 %.1f us\n", rt.median,
              rt.p99);
  std::printf("  less the server's own time (agent-added):           median %.1f us, p99 %.1f us\n", ag.median,
              ag.p99);
  std::printf("  bare socket%s round trip, same bytes (floor):       median %.1f us, p99 %.1f us\n",
              tls ? "+TLS" : "    ", br.median, br.p99);
  std::printf("  agent-added less the floor (medians):               %.1f us\n", ag.median - br.median);
  return 0;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/van_relay_latency.XXXXXX";
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? std::string(tmp) + "/van_relay_latency.XXXXXX" : pattern;
  std::vector<char> dir(base.begin(), base.end());
  dir.push_back('\0');
  if (::mkdtemp(dir.data()) == nullptr) {
    std::fprintf(stderr, "van_relay_latency: cannot make a folder\n");
    return 1;
  }
  const std::string home = dir.data();
  const std::string make = std::string(RURIVO_SOURCE_DIR) + "/tools/vansim/make-test-certs " + home + " >/dev/null";
  int status = std::system(make.c_str()) == 0 ? 0 : 1;
  if (status != 0) std::fprintf(stderr, "van_relay_latency: make-test-certs failed\n");
  if (status == 0) status = Run(false, home);
  if (status == 0) status = Run(true, home);
  std::filesystem::remove_all(home);
  return status;
}

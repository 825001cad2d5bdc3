// The transport over real sockets: plain reads and their time limits, the
// text and data operations, closing, and the TLS set-up's verification of
// the server and its fatal errors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net_support.h"
#include "platform/notifier.h"
#include "platform/tcp_socket.h"
#include "session_test_setter.h"

namespace {

using net_support::B;
using net_support::Bytes;
using net_support::RelayRig;
using net_support::SilentListener;
using net_support::Vansim;
using Clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time out of the measurement. The cast drops
// fractions, so 949.9 ms counts as 949, one reason the lower bounds below sit a little under the
// nominal limits.
long long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

class PlainTransport : public ::testing::Test {
 protected:
  // Connects the rig's transport in mode "N" to a vansim playing `steps`.
  void Connect(const std::string& steps) {
    server_ = std::make_unique<Vansim>("accept N\n" + steps);
    ASSERT_EQ(rig_.transport.Connect(varnik::VanLinkKind::kPlain, "127.0.0.1", server_->port()), 0)
        << "socket error " << platform::LastSocketError();
    ASSERT_NE(rig_.transport.plain_socket(), platform::kNoSocket);
  }
  void ExpectServerMet() {
    rig_.transport.Close();
    EXPECT_EQ(server_->Wait(), 0) << server_->output();
  }

  // The first number is the socket time-out in ms, the second the limit of a plain read. Two
  // silent plain reads below take about 2 x 300 ms, while the TLS tests measure the first number.
  RelayRig rig_{{2000, 300}};
  std::unique_ptr<Vansim> server_;
  std::array<std::uint8_t, varnik::kRecvTimedAnyBytes> buffer_{};
};

// The return value alone would not show that nothing was sent. The script expects the close as the
// first thing it sees, so a stray byte would make the server fail.
TEST_F(PlainTransport, EmptyTextIsAFailedSendAndSendsNothing) {
  Connect("expect-close");
  EXPECT_EQ(rig_.transport.SendText(""), -1);
  ExpectServerMet();
}

TEST_F(PlainTransport, TextAndDataGoOutWhole) {
  Connect("expect-text \"hello\"; expect 02 \"AB\" 03 7879");
  EXPECT_EQ(rig_.transport.SendText("hello"), 0);
  // Two messages, not one burst: the next goes once the server has read this one.
  ASSERT_TRUE(server_->WaitForTrace("text <- ")) << server_->output();
  const Bytes data = {0x02, 'A', 'B', 0x03, 'x', 'y'};
  EXPECT_EQ(rig_.transport.SendData(data.data(), static_cast<int>(data.size())), 6);
  EXPECT_EQ(rig_.transport.SendData(data.data(), 0), -1);
  EXPECT_EQ(rig_.transport.SendData(data.data(), varnik::kNetBufferBytes + 1), -1);
  ExpectServerMet();
}

TEST_F(PlainTransport, RecvTimedTimesOutWithPartialData) {
  Connect("send \"abc\"; stall 3");
  const auto start = Clock::now();
  EXPECT_EQ(rig_.transport.RecvTimed(rig_.transport.plain_socket(), buffer_, 5, 1), 0);
  const long long took = ElapsedMs(start);
  EXPECT_GE(took, 950);
  EXPECT_LT(took, 5000);
}

TEST_F(PlainTransport, RecvTimedJoinsPiecesUpToTheLength) {
  Connect("send \"ab\"; sleep 100; send \"cdefg\"; expect-close");
  EXPECT_EQ(rig_.transport.RecvTimed(rig_.transport.plain_socket(), buffer_, 5, 2), 5);
  EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + 6), std::string("abcde\0", 6));
  // The rest stays for the next read.
  EXPECT_EQ(rig_.transport.RecvTimed(rig_.transport.plain_socket(), std::span(buffer_).subspan(8), 2, 2), 2);
  EXPECT_EQ(buffer_[8], 'f');
  ExpectServerMet();
}

TEST_F(PlainTransport, RecvTimedWithLengthZeroTakesOneRead) {
  Connect("send \"abc\"; sleep 300; send \"def\"; expect-close");
  EXPECT_EQ(rig_.transport.RecvTimed(rig_.transport.plain_socket(), buffer_, 0, 0), 3);
  ExpectServerMet();
}

TEST_F(PlainTransport, RecvTimedReportsCloseAndRefusesWhatDoesNotFit) {
  Connect("send \"ab\"; close");
  EXPECT_EQ(rig_.transport.RecvTimed(rig_.transport.plain_socket(), std::span(buffer_).first(4), 5, 2), -2);
  EXPECT_EQ(rig_.transport.RecvTimed(rig_.transport.plain_socket(), buffer_, 5, 2), -1);
  EXPECT_EQ(rig_.transport.RecvTimed(platform::kNoSocket, buffer_, 5, 1), -2);
  ExpectServerMet();
}

TEST_F(PlainTransport, LongReplyComesInReadsOfAtMost2048) {
  Connect("send 41*3000; expect-close");
  varnik::NetBuffer data{};
  std::size_t total = 0;
  while (total < 3000) {
    const int n = rig_.transport.ReceiveData(data);
    ASSERT_GT(n, 0) << "after " << total;
    ASSERT_LE(n, varnik::kNetBufferBytes);
    EXPECT_EQ(data[0], 'A');
    EXPECT_EQ(data[static_cast<std::size_t>(n) - 1], 'A');
    total += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(total, 3000u);
  ExpectServerMet();
}

// A read of up to N bytes takes no more: the rest stays for the next read.
TEST_F(PlainTransport, ReadOfUpToNTakesNoMore) {
  Connect("send \"abcdef\"; expect-close");
  varnik::NetBuffer data{};
  ASSERT_EQ(rig_.transport.ReceiveData(std::span(data).first(4)), 4);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 5), std::string("abcd\0", 5));
  ASSERT_EQ(rig_.transport.Perform(varnik::VanAction::ReceiveSome(data)).result, 2);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 2), "ef");
  EXPECT_EQ(rig_.transport.ReceiveData(std::span(data).first(0)), -1);
  ExpectServerMet();
}

// Text ends at its first zero byte. The first message starts with one and gives "", and its "abc"
// does not turn up in the next read; the second is cut to "xyz". The pause keeps the two sends in
// separate reads.
TEST_F(PlainTransport, TextWithALeadingZeroIsEmpty) {
  Connect("send NUL \"abc\"; sleep 100; send \"xyz\" NUL \"q\"; expect-close");
  EXPECT_EQ(rig_.transport.ReceiveText(), "");
  EXPECT_EQ(rig_.transport.ReceiveText(), "xyz");
  ExpectServerMet();
}

TEST_F(PlainTransport, SilentServerEndsAPlainReadAtTheLimit) {
  Connect("stall 3");
  varnik::NetBuffer data{};
  const auto start = Clock::now();
  EXPECT_EQ(rig_.transport.ReceiveData(data), -1);
  EXPECT_EQ(rig_.transport.ReceiveText(), "");
  const long long took = ElapsedMs(start);
  EXPECT_GE(took, 550);
  EXPECT_LT(took, 5000);
}

// The server resets only after a text of ours, sent once the connect is
// over: a reset that came while the connect was still being judged would
// make it a failed connect, not a peer gone.
TEST_F(PlainTransport, PeerGoneIsAFailedSendNotASignal) {
  Connect("expect-text \"hello\"; abort");
  ASSERT_EQ(rig_.transport.SendText("hello"), 0);
  // The reset is in once the socket reports a hang-up.
  ASSERT_EQ(platform::WaitForSocket(rig_.transport.plain_socket(), platform::SocketEvent::kReadable, 5000),
            platform::SocketWait::kReady);
  const Bytes data(100, 'x');
  int failures = 0;
  for (int i = 0; i < 5; ++i) failures += rig_.transport.SendData(data.data(), 100) < 0 ? 1 : 0;
  EXPECT_EQ(failures, 5);
  EXPECT_EQ(server_->Wait(), 0) << server_->output();
}

TEST(Transport, CloseWithNothingOpenStillResets) {
  for (std::uint8_t mode : {'N', 'E', 'S', '0'}) {
    RelayRig rig;
    varnik::SessionTestSetter::SetVanMode(rig.session, mode);
    varnik::SessionTestSetter::SetTermState(rig.session, varnik::TS_MESSAGE);
    varnik::SessionTestSetter::SetVanConnected(rig.session, 1);
    varnik::SessionTestSetter::SetMsgByte(rig.session, 0, 0x02);
    rig.relay.CloseVanConnection();
    rig.relay.CloseVanConnection();
    EXPECT_FALSE(rig.transport.IsOpen());
    EXPECT_EQ(rig.session.machine().term_state(), varnik::TS_IDLE);
    EXPECT_EQ(rig.session.machine().van_connected(), 0);
    EXPECT_EQ(rig.session.machine().msg_buf()[0], 0);
    EXPECT_EQ(rig.session.machine().van_mode(), mode);
  }
}

TEST(Transport, ConnectRefusals) {
  RelayRig rig;
  SilentListener listener;
  // The refused addresses use the listener's real port, so an address accepted by mistake would
  // show up as a connection.
  EXPECT_EQ(rig.transport.ConnectTcp("127.0.0.1x", listener.port()), platform::kNoSocket);
  // Cut to 16 bits, 70000 would become 4464, so the range has to be checked before the conversion.
  EXPECT_EQ(rig.transport.ConnectTcp("127.0.0.1", 70000), platform::kNoSocket);
  EXPECT_EQ(rig.transport.ConnectTcp("127.0.0.1", 0), platform::kNoSocket);
  // This has to be asked before the valid connect below, because a queued connection stays visible
  // from then on.
  EXPECT_FALSE(listener.Connected());
  // Trailing blanks, as the settings field holds them, end the address.
  const platform::SocketHandle s = rig.transport.ConnectTcp("127.0.0.1      ", listener.port());
  EXPECT_NE(s, platform::kNoSocket);
  EXPECT_TRUE(listener.Connected(1000));
  rig.transport.CloseTcp(s);
}

// ---- TLS -------------------------------------------------------------------

TEST(TlsTransport, ExchangeOverAVerifiedServer) {
  Vansim server("accept TLS; expect-text \"ping\"; send \"pong\"; expect-close");
  RelayRig rig;
  varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
  ASSERT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), 0);
  EXPECT_TRUE(rig.transport.HoldsTls());
  EXPECT_EQ(rig.transport.SendText("ping"), 0);
  EXPECT_EQ(rig.transport.ReceiveText(), "pong");
  rig.transport.Close();
  EXPECT_FALSE(rig.transport.HoldsTls());
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

// A server the agent must not trust: the handshake fails on our side and
// nothing of the agent's reaches it.
TEST(TlsTransport, UntrustedServersAreRefused) {
  for (const char* name : {"other-server", "noip-server"}) {
    SCOPED_TRACE(name);
    const std::string& certs = net_support::CertDir();
    std::string steps = "accept TLS cert=" + certs;
    steps.append("/").append(name).append(".pem key=").append(certs).append("/").append(name);
    steps.append(".key handshake=fail");
    Vansim server(steps);
    RelayRig rig;
    varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
    EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), -1);
    EXPECT_FALSE(rig.transport.HoldsTls());
    EXPECT_EQ(rig.transport.SendText("must not go"), -1);
    EXPECT_EQ(server.Wait(), 0) << server.output();
  }
}

TEST(TlsTransport, NoTrustedCaMeansNoConnection) {
  RelayRig rig({2000, 2000}, 2, {"server2.pem"});
  SilentListener listener;
  varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
  EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", listener.port()), -1);
  EXPECT_FALSE(listener.Connected(100));
  EXPECT_FALSE(rig.transport.HoldsTls());
  EXPECT_EQ(rig.notifier.count(), 0u);
}

TEST(TlsTransport, HandshakeStallEndsAtTheSocketTimeOut) {
  RelayRig rig({300, 300});
  SilentListener listener;  // the connection is queued, nobody answers
  varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
  const auto start = Clock::now();
  EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", listener.port()), -1);
  const long long took = ElapsedMs(start);
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 5000);
  EXPECT_FALSE(rig.transport.HoldsTls());
}

TEST(TlsTransport, SilentServerEndsATlsReadAtTheSocketTimeOut) {
  Vansim server("accept TLS; stall 3");
  RelayRig rig({400, 2000});
  varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
  ASSERT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), 0);
  varnik::NetBuffer data{};
  const auto start = Clock::now();
  EXPECT_EQ(rig.transport.ReceiveData(data), -1);
  const long long took = ElapsedMs(start);
  EXPECT_GE(took, 350);
  EXPECT_LT(took, 5000);
}

TEST(TlsTransport, ServerGoneIsAFailedSendNotASignal) {
  Vansim server("accept TLS; abort");
  RelayRig rig;
  varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
  ASSERT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), 0);
  EXPECT_EQ(server.Wait(), 0) << server.output();
  const Bytes data(100, 'x');
  int failures = 0;
  for (int i = 0; i < 5; ++i) failures += rig.transport.SendData(data.data(), 100) < 0 ? 1 : 0;
  EXPECT_GT(failures, 0);
}

// The process must end with the message; the rig is made outside the
// statement so that only the set-up runs in the child.
TEST(TlsTransportDeathTest, MissingCertificateEndsTheAgent) {
  RelayRig rig({2000, 2000}, 2, {"ca.pem"});
  platform::StderrNotifier notifier;
  varnik::VanTransport transport(rig.home_dir, notifier);
  varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
  EXPECT_EXIT(transport.ConnectSsl("127.0.0.1", 9), ::testing::ExitedWithCode(0),
              "\\[Varnik\\] Unable to read certificate file\\.");
}

TEST(TlsTransportDeathTest, KeyMissingFromTheFileEndsTheAgent) {
  RelayRig rig({2000, 2000}, 2, {"ca.pem"});
  // The certificate alone, without its key.
  testing_support::WriteFile(rig.home.File("server2.pem"),
                             testing_support::ReadFile(net_support::CertDir() + "/server.pem"));
  platform::StderrNotifier notifier;
  varnik::VanTransport transport(rig.home_dir, notifier);
  varnik::SessionTestSetter::SetVanMode(rig.session, 'S');
  EXPECT_EXIT(transport.ConnectSsl("127.0.0.1", 9), ::testing::ExitedWithCode(0),
              "\\[Varnik\\] Unable to read key file\\.");
}

// ---- The client context and resumed sessions --------------------------------

// A TLS server in this process that resumes the sessions it gives out, as a
// VAN server may; with `break_on_offer`, one whose handshake fails whenever
// a client offers a session. Each connection: the handshake, "hello", then
// reads until the client closes. The outcomes ("full", "full, offered" for
// a session offered but not taken, "resumed", "failed") are there once the
// server has served its connections.
class ResumingServer {
 public:
  explicit ResumingServer(int connections, bool break_on_offer = false) : connections_(connections) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listen_fd_, 4) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    port_ = ntohs(address.sin_port);
    const std::string& certs = net_support::CertDir();
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx_, (certs + "/server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, (certs + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(ctx_, (certs + "/ca.pem").c_str(), nullptr) != 1) {
      ADD_FAILURE() << "cannot load the server's certificate";
    }
    // The agent's certificate is checked, and its sessions may be resumed.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    static const unsigned char kContext[] = "van";
    SSL_CTX_set_session_id_context(ctx_, kContext, sizeof kContext - 1);
    break_on_offer_ = break_on_offer;
    SSL_CTX_set_client_hello_cb(ctx_, LookAtOffer, this);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ResumingServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
  }
  ResumingServer(const ResumingServer&) = delete;
  ResumingServer& operator=(const ResumingServer&) = delete;

  int port() const { return port_; }
  std::vector<std::string> Outcomes() {
    if (thread_.joinable()) thread_.join();
    return outcomes_;
  }

 private:
  // Notes whether the ClientHello carries a session (TLS 1.3's pre-shared
  // key, or a TLS 1.2 ticket); a server that breaks on an offer ends the
  // handshake there with an alert.
  static int LookAtOffer(SSL* ssl, int* alert, void* self_pointer) {
    auto* self = static_cast<ResumingServer*>(self_pointer);
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    self->offered_ =
        SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_psk, &data, &length) == 1 ||
        (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_session_ticket, &data, &length) == 1 && length > 0);
    if (!self->offered_ || !self->break_on_offer_) return SSL_CLIENT_HELLO_SUCCESS;
    *alert = SSL_AD_HANDSHAKE_FAILURE;
    return SSL_CLIENT_HELLO_ERROR;
  }

  void Serve() {
    for (int i = 0; i < connections_; ++i) {
      pollfd waiting{listen_fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 10000) != 1) return;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // A client that never closes must not hold the test up for ever.
      const timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      offered_ = false;
      if (SSL_accept(ssl) != 1) {
        outcomes_.push_back("failed");
      } else {
        outcomes_.push_back(SSL_session_reused(ssl) == 1 ? "resumed" : offered_ ? "full, offered" : "full");
        SSL_write(ssl, "hello", 5);
        char buffer[256];
        while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
      }
      SSL_free(ssl);
      ::close(fd);
    }
  }

  int connections_;
  bool break_on_offer_ = false;
  bool offered_ = false;  // in the connection being served
  int listen_fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::vector<std::string> outcomes_;
  std::thread thread_;
};

// One TLS exchange as a transaction starts one: the set-up, the server's
// first words (which also bring its session tickets), the close.
std::string Dial(RelayRig& rig, int port) {
  if (rig.transport.ConnectSsl("127.0.0.1", port) != 0) return "no connection";
  std::string text = rig.transport.ReceiveText();
  rig.transport.Close();
  return text;
}

// The file put back with the same bytes: its stamp changes all the same.
void Rewrite(const std::string& path) {
  const std::string bytes = testing_support::ReadFile(path);
  std::filesystem::remove(path);
  testing_support::WriteFile(path, bytes);
}

TEST(TlsContext, OneContextServesEveryConnection) {
  ResumingServer server(3);
  RelayRig rig;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Dial(rig, server.port()), "hello") << i;
  EXPECT_EQ(rig.transport.contexts_built(), 1);
  EXPECT_EQ(server.Outcomes(), (std::vector<std::string>{"full", "resumed", "resumed"}));
}

// A changed file gives a new context, and the sessions of the old one are
// not offered under it.
TEST(TlsContext, ChangedFilesGiveANewContext) {
  for (const char* name : {"ca.pem", "server2.pem"}) {
    SCOPED_TRACE(name);
    ResumingServer server(3);
    RelayRig rig;
    EXPECT_EQ(Dial(rig, server.port()), "hello");
    Rewrite(rig.home.File(name));
    EXPECT_EQ(Dial(rig, server.port()), "hello");
    EXPECT_EQ(rig.transport.contexts_built(), 2);
    EXPECT_FALSE(rig.transport.last_tls_resumed());
    EXPECT_EQ(Dial(rig, server.port()), "hello");
    EXPECT_EQ(rig.transport.contexts_built(), 2);
    EXPECT_EQ(server.Outcomes(), (std::vector<std::string>{"full", "full", "resumed"}));
  }
}

// The trusted CAs removed after a good connection: no connection at all,
// not one under the context built before; and it comes back with them.
TEST(TlsContext, RemovedCasMeanNoConnection) {
  ResumingServer server(2);
  RelayRig rig;
  EXPECT_EQ(Dial(rig, server.port()), "hello");
  const std::string ca = testing_support::ReadFile(rig.home.File("ca.pem"));
  std::filesystem::remove(rig.home.File("ca.pem"));
  SilentListener listener;
  EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", listener.port()), -1);
  EXPECT_FALSE(listener.Connected(100));
  testing_support::WriteFile(rig.home.File("ca.pem"), ca);
  EXPECT_EQ(Dial(rig, server.port()), "hello");
  EXPECT_EQ(server.Outcomes(), (std::vector<std::string>{"full", "full"}));
}

// Other CAs in the file: the server they did not sign is refused, even
// though a session with it is kept from before.
TEST(TlsContext, OtherCasRefuseTheServerOfBefore) {
  ResumingServer server(2);
  RelayRig rig;
  EXPECT_EQ(Dial(rig, server.port()), "hello");
  testing_support::WriteFile(rig.home.File("ca.pem"),
                             testing_support::ReadFile(net_support::CertDir() + "/other-ca.pem"));
  EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), -1);
  EXPECT_FALSE(rig.transport.HoldsTls());
  EXPECT_EQ(server.Outcomes(), (std::vector<std::string>{"full", "failed"}));
}

TEST(TlsContextDeathTest, CertificateRemovedAfterAGoodConnectionEndsTheAgent) {
  ResumingServer server(1);
  RelayRig rig;
  platform::StderrNotifier notifier;
  varnik::VanTransport transport(rig.home_dir, notifier);
  ASSERT_EQ(transport.ConnectSsl("127.0.0.1", server.port()), 0);
  transport.Close();
  EXPECT_EQ(server.Outcomes(), std::vector<std::string>{"full"});
  std::filesystem::remove(rig.home.File("server2.pem"));
  EXPECT_EXIT(transport.ConnectSsl("127.0.0.1", 9), ::testing::ExitedWithCode(0),
              "\\[Varnik\\] Unable to read certificate file\\.");
}

// A session belongs to the server that gave it: another address or port
// gets a first handshake.
TEST(TlsResumption, OnlyTheServerThatGaveTheSessionIsOfferedIt) {
  ResumingServer first(2);
  ResumingServer second(1);
  RelayRig rig;
  EXPECT_EQ(Dial(rig, first.port()), "hello");
  EXPECT_EQ(Dial(rig, second.port()), "hello");
  EXPECT_FALSE(rig.transport.last_tls_resumed());
  // The second server's session replaced the first's.
  EXPECT_EQ(Dial(rig, first.port()), "hello");
  EXPECT_FALSE(rig.transport.last_tls_resumed());
  EXPECT_EQ(first.Outcomes(), (std::vector<std::string>{"full", "full"}));
  EXPECT_EQ(second.Outcomes(), std::vector<std::string>{"full"});
}

// A server whose handshake breaks when a session is offered: that set-up
// is made again at once without one, and the server is never offered one
// again.
TEST(TlsResumption, ServerThatBreaksOnAnOfferIsDialledAfresh) {
  ResumingServer server(4, true);
  RelayRig rig;
  EXPECT_EQ(Dial(rig, server.port()), "hello");
  EXPECT_EQ(Dial(rig, server.port()), "hello");
  EXPECT_EQ(Dial(rig, server.port()), "hello");
  EXPECT_EQ(server.Outcomes(), (std::vector<std::string>{"full", "failed", "full", "full"}));
}

// vansim gives tickets but checks the agent's certificate without a session
// context, so it declines every offer: each connection is a first one, and
// none fails for it.
TEST(TlsResumption, TheSecondConnectionToVansimResumesItsSession) {
  Vansim server("accept TLS; send \"hi\"; expect-close; accept TLS; send \"hi\"; expect-close");
  RelayRig rig;
  EXPECT_EQ(Dial(rig, server.port()), "hi");
  EXPECT_FALSE(rig.transport.last_tls_resumed());
  EXPECT_EQ(Dial(rig, server.port()), "hi");
  EXPECT_TRUE(rig.transport.last_tls_resumed());
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

}  // namespace

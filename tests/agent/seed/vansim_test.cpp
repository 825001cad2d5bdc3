// The VAN simulator driven by a tiny client written here: its SEED (OpenSSL's
// EVP) must agree byte for byte with the agent's library, its TLS side must
// demand the client certificate, and its scenarios must be read as written.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "seed/seed.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The vector takes the length of the std::string, but a literal is cut at its first zero byte when
// it becomes one, so test data with a zero inside is built by other means, as with_zero is below.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The tools named by CTest's environment, else the ones this test was built with.
std::string VansimPath() {
  const std::string tools = testing_support::ToolsDir();
  return tools.empty() ? VANSIM_BUILT_PATH : tools + "/vansim/vansim";
}
std::string MakeTestCertsPath() {
  // SourceDir gives the root of the tree, so the tool's folder is appended to it, while the
  // built-in constant is used as it stands. The std::string around the constant gives both
  // branches one type and lets + join the script's name.
  const std::string source = testing_support::SourceDir();
  return (source.empty() ? std::string(VANSIM_SOURCE_DIR) : source + "/tools/vansim") + "/make-test-certs";
}

// vansim as a child process, its trace read line by line.
class Vansim {
 public:
  explicit Vansim(const std::vector<std::string>& args) : child_(VansimPath(), args) {}

  // The port from the first line, or 0 when it did not come.
  int Port() {
    // This consumes a line of the trace, so a test calls it once, right after the start and before
    // it connects. sscanf returns 1 only when a number was converted, so silence for 5 s and a
    // line of another form both give 0.
    const std::string line = child_.ReadLine(5000);
    int port = 0;
    return std::sscanf(line.c_str(), "vansim: port %d", &port) == 1 ? port : 0;
  }
  // Waits for the exit (killing it after `timeout_ms`); the exit code.
  int Wait(int timeout_ms = 10000) { return child_.Wait(timeout_ms); }
  const std::string& output() const { return child_.output(); }

 private:
  testing_support::ChildProcess child_;
};

// Gives -1 on failure. If socket() itself failed, connect() on -1 fails too and the same branch is
// taken. SOCK_CLOEXEC keeps the descriptor out of programs started later, which would otherwise
// hold the connection open after the test has closed it.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// The agent's side of a plain connection, reduced to what the test needs.
class PlainClient {
 public:
  explicit PlainClient(int port) : fd_(ConnectLoopback(port)) {}
  ~PlainClient() { Close(); }
  // The object owns its descriptor. A copy would close the same number a second time, perhaps
  // after the system had given it to another connection.
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const Bytes& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE it would
    // otherwise raise ends the whole test program. A partly accepted message counts as a failure
    // too.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Exactly `count` bytes within 5 s; fewer when the peer closed or was silent.
  Bytes Read(std::size_t count) {
    Bytes out;
    // One deadline covers the whole read, so a peer that sends a byte now and then can't stretch
    // it past 5 s.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (out.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd watched{fd_, POLLIN, 0};
      // The check of `left` must come first, because poll takes a negative timeout as "wait
      // without end".
      if (left <= 0 || ::poll(&watched, 1, static_cast<int>(left)) <= 0) break;
      std::uint8_t chunk[4096];
      // The request never exceeds what is still wanted, so later bytes stay in the socket for the
      // next Read. When an ACK and a 16-byte reply arrive together, Read(1) followed by Read(16)
      // still separates them.
      const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, count - out.size()), 0);
      if (n <= 0) break;
      out.insert(out.end(), chunk, chunk + n);
    }
    return out;
  }
  // Setting -1 makes a second call harmless: tests close early to let vansim finish, and the
  // destructor calls this again.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Only a pointer is passed on, so `key16` must hold at least 16 bytes, the size of a SEED key.
// KeyOfGreeting pads to that length and the literal keys used below have exactly 16 characters.
varnik::SeedRoundKey KeyFrom(const Bytes& key16) {
  varnik::SeedRoundKey round_key{};
  varnik::SeedEncRoundKey(round_key, key16.data());
  return round_key;
}

// The session key as the agent takes it from a greeting.
Bytes KeyOfGreeting(const Bytes& greeting) {
  Bytes key(16, 0);
  // Byte 0 of the greeting is not part of the key. Copying stops after 16 bytes, at the end of the
  // greeting or at a zero, and the rest of the key stays zero: "1ABCDEFG", a zero and "IJKLMNOP"
  // give "ABCDEFG" and nine zeros.
  for (std::size_t i = 1; i < greeting.size() && i <= 16 && greeting[i] != 0; ++i) key[i - 1] = greeting[i];
  return key;
}

Bytes EncryptWithLibrary(const Bytes& plain, const varnik::SeedRoundKey& round_key) {
  // Padding makes the ciphertext longer than the text, by one 16-byte block at the most: 7 bytes
  // become 16 and 22 become 32. The vector is then cut to the length returned, or to nothing on
  // failure.
  Bytes out(plain.size() + 16);
  const int n = varnik::SeedEncrypt(plain.data(), out.data(), static_cast<int>(plain.size()), round_key,
                                    static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Empty when the bytes do not decrypt.
Bytes DecryptWithLibrary(Bytes cipher, const varnik::SeedRoundKey& round_key) {
  // Input and output are the same buffer. `cipher` was taken by value, so the caller's bytes stay
  // as they were and can still be compared. A message that decrypts to no bytes at all can't be
  // told from a failure.
  const int n = varnik::SeedDecrypt(cipher.data(), cipher.data(), static_cast<int>(cipher.size()), round_key);
  cipher.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return cipher;
}

// "%04d" and the ciphertext, as the agent frames a mode "E" message.
Bytes FrameE(const Bytes& cipher) {
  // A 16-byte ciphertext gets "0016". The prefix keeps its four digits up to 9999 bytes, and B()
  // leaves out the terminating zero that snprintf writes.
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%04zu", cipher.size());
  Bytes out = B(prefix);
  out.insert(out.end(), cipher.begin(), cipher.end());
  return out;
}

constexpr std::uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kDle = 0x10, kNak = 0x15;

TEST(VansimPlain, BytesGoOutAsScripted) {
  // The two -e texts form one scenario: the second has no accept of its own and continues on the
  // connection opened by the first. In the scripts quoted text and bare hex can be mixed, so 4142
  // stands for the two bytes 0x41 0x42.
  Vansim sim({"-e", "accept N; greet \"HELLO\"; expect STX \"AB\" ETX 4142", "-e",
              "reply \"A\"*3000; expect \"next\"; send DLE \"xy\" rand:4; expect-close"});
  const int port = sim.Port();
  ASSERT_GT(port, 0) << sim.output();
  PlainClient agent(port);
  ASSERT_TRUE(agent.connected());
  EXPECT_EQ(agent.Read(5), B("HELLO"));
  ASSERT_TRUE(agent.Send({kStx, 'A', 'B', kEtx, 0x41, 0x42}));
  EXPECT_EQ(agent.Read(3000), Bytes(3000, 'A'));
  ASSERT_TRUE(agent.Send(B("next")));
  // Seven bytes are DLE, "xy" and four from rand:4. The random ones can't be predicted, so they
  // are only counted and the first three are compared.
  const Bytes tail = agent.Read(7);
  ASSERT_EQ(tail.size(), 7u);
  EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 3), (Bytes{kDle, 'x', 'y'}));
  // The script ends with expect-close, so the connection must be closed before the wait, or vansim
  // would still be waiting for it.
  agent.Close();
  EXPECT_EQ(sim.Wait(), 0) << sim.output();
}

// A mismatch ends the run with exit code 1, as against 0 for a scenario played to its end. The
// reply scripted after the mismatch must not be carried out.
TEST(VansimPlain, WrongMessageFailsTheRun) {
  Vansim sim({"-e", "accept N; greet \"HELLO\"; expect \"right\"; reply \"never\""});
  const int port = sim.Port();
  ASSERT_GT(port, 0);
  PlainClient agent(port);
  EXPECT_EQ(agent.Read(5), B("HELLO"));
  ASSERT_TRUE(agent.Send(B("wrong")));
  EXPECT_EQ(sim.Wait(), 1);
  EXPECT_NE(sim.output().find("FAILED"), std::string::npos) << sim.output();
  EXPECT_EQ(sim.output().find("never"), std::string::npos) << "a step ran after the failure";
}

TEST(VansimSeed, AgreesWithTheLibraryByteForByte) {
  Vansim sim({"-e", "accept E; greet \"1\" \"K3y-0f-16-bytes!\"; expect STX \"AB0012\" ETX 0102", "-e",
              "reply \"XYZ\" 00 \"end\"; expect-text-end ACK; send \"BYE\""});
  const int port = sim.Port();
  ASSERT_GT(port, 0);
  PlainClient agent(port);
  // 17 bytes are the "1" and the 16 characters of the key, which travel unencrypted.
  const Bytes greeting = agent.Read(17);
  ASSERT_EQ(greeting.size(), 17u);
  EXPECT_EQ(greeting[0], '1');
  const Bytes key = KeyOfGreeting(greeting);
  EXPECT_EQ(key, B("K3y-0f-16-bytes!"));
  const auto round_key = KeyFrom(key);

  const Bytes message = {kStx, 'A', 'B', '0', '0', '1', '2', kEtx, 0x01, 0x02};
  // The agent's message carries the four-digit length in front of its ciphertext. The replies read
  // below have no such prefix.
  ASSERT_TRUE(agent.Send(FrameE(EncryptWithLibrary(message, round_key))));
  // No step in the script sends this byte: mode E confirms by itself before the reply, so it has
  // to be read first.
  EXPECT_EQ(agent.Read(1), Bytes{kAck}) << "code AB is confirmed";

  const Bytes plain_reply = {'X', 'Y', 'Z', 0x00, 'e', 'n', 'd'};
  // The 7 bytes of the reply, a zero among them, fill one padded block of 16.
  const Bytes reply = agent.Read(16);
  // Comparing ciphertexts is stricter than decrypting: the same key and text must give the same
  // bytes on both sides, padding included. The decryption below then checks the library's other
  // direction.
  EXPECT_EQ(reply, EncryptWithLibrary(plain_reply, round_key));
  EXPECT_EQ(DecryptWithLibrary(reply, round_key), plain_reply);

  // From here on nothing is encrypted. expect-text-end looks at how the message ends, so the
  // leading 'x' doesn't matter, and `send` puts "BYE" on the wire as it is, unlike `reply`.
  ASSERT_TRUE(agent.Send({'x', kAck}));
  EXPECT_EQ(agent.Read(3), B("BYE"));
  agent.Close();
  EXPECT_EQ(sim.Wait(), 0) << sim.output();
  // The decrypted message is in the trace; the key is not.
  EXPECT_NE(sim.output().find("02 41 42 30 30 31 32 03 01 02"), std::string::npos) << sim.output();
  EXPECT_EQ(sim.output().find("K3y-0f"), std::string::npos) << sim.output();
}

TEST(VansimSeed, MessageUnderAnotherKeyFailsTheRun) {
  // The bare `expect` names no content, so a mismatch of text can't be what fails the run; only
  // the decryption can. Key and message are fixed, which makes the result the same at each run.
  Vansim sim({"-e", "accept E; greet \"1\" \"K3y-0f-16-bytes!\"; expect; reply \"never\""});
  const int port = sim.Port();
  ASSERT_GT(port, 0);
  PlainClient agent(port);
  ASSERT_EQ(agent.Read(17).size(), 17u);
  const Bytes message = {kStx, 'A', 'B', kEtx, 0, 0, 'x', 'y', 'z', 'w', 'v'};
  ASSERT_TRUE(agent.Send(FrameE(EncryptWithLibrary(message, KeyFrom(B("another-key-0123"))))));
  EXPECT_EQ(sim.Wait(), 1) << sim.output();
  EXPECT_NE(sim.output().find("FAILED"), std::string::npos) << sim.output();
}

// One vansim, one connection per case: the confirmation that follows the
// message, and the key taken from greetings of every shape.
TEST(VansimSeed, ConfirmationAndKeyFollowTheScript) {
  struct Case {
    const char* name;
    const char* greeting_script;
    Bytes greeting;
    const char* confirm_script;  // a confirm step, or ""
    std::string code;
    Bytes confirmation;  // what must arrive before the reply
  };
  const Bytes standard = B("1K3y-0f-16-bytes!");
  // The zero is pushed separately because a literal would end there. 8 + 1 + 8 bytes make 17, the
  // length of the other greetings, so one Read(17) serves all cases.
  Bytes with_zero = B("1ABCDEFG");
  with_zero.push_back(0);
  for (const char c : std::string("IJKLMNOP")) with_zero.push_back(static_cast<std::uint8_t>(c));
  const std::vector<Case> cases = {
      {"code AB is confirmed", "\"1K3y-0f-16-bytes!\"", standard, "", "AB", {kAck}},
      {"code NI is not", "\"1K3y-0f-16-bytes!\"", standard, "", "NI", {}},
      {"code SC is not", "\"1K3y-0f-16-bytes!\"", standard, "", "SC", {}},
      {"code CU is not", "\"1K3y-0f-16-bytes!\"", standard, "", "CU", {}},
      {"two-byte answer", "\"1K3y-0f-16-bytes!\"", standard, "confirm ACK ACK", "AB", {kAck, kAck}},
      {"no answer", "\"1K3y-0f-16-bytes!\"", standard, "confirm none", "AB", {}},
      {"key ends at a zero", "\"1ABCDEFG\" NUL \"IJKLMNOP\"", with_zero, "", "AB", {kAck}},
  };
  // The script gets one accept per case, in the order of the table, and the loop below connects in
  // that same order. Line ends separate the steps here, as semicolons do elsewhere.
  std::string script;
  for (const auto& c : cases) {
    script += std::string("accept E; greet ") + c.greeting_script + "\n";
    // Without a confirm step the answer follows from the message's two-letter code; a confirm step
    // overrides that, even for AB.
    if (*c.confirm_script != '\0') script += std::string(c.confirm_script) + "\n";
    script += "expect; reply \"R\"\n";
  }
  Vansim sim({"-e", script});
  const int port = sim.Port();
  ASSERT_GT(port, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The client lives for one turn of the loop, so its destructor closes this connection before
    // the next case connects.
    PlainClient agent(port);
    EXPECT_EQ(agent.Read(17), c.greeting);
    const auto round_key = KeyFrom(KeyOfGreeting(c.greeting));
    const Bytes message = {kStx,
                           static_cast<std::uint8_t>(c.code[0]),
                           static_cast<std::uint8_t>(c.code[1]),
                           '0',
                           '0',
                           '0',
                           '0',
                           kEtx,
                           0x11,
                           0x22};
    ASSERT_TRUE(agent.Send(FrameE(EncryptWithLibrary(message, round_key))));
    // When no confirmation is due, nothing is read here, yet a stray byte would not pass: it would
    // become the first of the 16 bytes read next, shift the ciphertext by one and spoil the
    // decryption to "R".
    if (!c.confirmation.empty()) {
      EXPECT_EQ(agent.Read(c.confirmation.size()), c.confirmation);
    }
    EXPECT_EQ(DecryptWithLibrary(agent.Read(16), round_key), B("R"));
  }
  EXPECT_EQ(sim.Wait(), 0) << sim.output();
}

// The first byte of a ciphertext can't be written down in a script, so reply-lead varies the
// `pick` bytes until the encrypted reply starts with the byte asked for, here NAK. This gives a
// reply that looks like a refusal at its first byte.
TEST(VansimSeed, ReplyLeadMakesACiphertextStartingWithTheByte) {
  Vansim sim({"-e", "accept E; greet \"1K3y-0f-16-bytes!\"; confirm none; expect", "-e",
              "reply-lead NAK STX \"ANSWER-\" pick \"-0123456789\" ETX"});
  const int port = sim.Port();
  ASSERT_GT(port, 0);
  PlainClient agent(port);
  const auto round_key = KeyFrom(B("K3y-0f-16-bytes!"));
  ASSERT_EQ(agent.Read(17).size(), 17u);
  // With "confirm none" no single byte precedes the answer, so the next read begins with the
  // ciphertext itself.
  ASSERT_TRUE(agent.Send(FrameE(EncryptWithLibrary(B("\x02NI\x03"), round_key))));
  const Bytes reply = agent.Read(32);
  ASSERT_EQ(reply.size(), 32u);
  EXPECT_EQ(reply[0], kNak);
  const Bytes plain = DecryptWithLibrary(reply, round_key);
  // STX, the 7 characters of "ANSWER-", two picked bytes, 11 characters and ETX make 22, which pad
  // to the 32 read above. The picked bytes are at index 8 and 9, inside the first block of 16,
  // where they can change the first byte of the ciphertext.
  ASSERT_EQ(plain.size(), 22u);
  EXPECT_EQ(std::string(plain.begin() + 1, plain.begin() + 8), "ANSWER-");
  EXPECT_EQ(std::string(plain.begin() + 10, plain.end() - 1), "-0123456789");
  agent.Close();
  EXPECT_EQ(sim.Wait(), 0) << sim.output();
}

// ---- TLS -------------------------------------------------------------------

class VansimTls : public testing::Test {
 protected:
  // Each test gets a new set of certificates in its own folder. A fatal failure here keeps the
  // test body from running without them.
  void SetUp() override {
    ASSERT_EQ(std::system((MakeTestCertsPath() + " " + dir_.path() + " >/dev/null").c_str()), 0);
  }
  std::string File(const char* name) const { return dir_.File(name); }

  // A TLS client as the agent makes one: TLS 1.2+, the server verified
  // against ca.pem and 127.0.0.1, with or without the client certificate.
  SSL* Connect(int port, bool with_certificate) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (with_certificate) {
      EXPECT_EQ(SSL_CTX_use_certificate_file(ctx, File("server2.pem").c_str(), SSL_FILETYPE_PEM), 1);
      EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx, File("server2.pem").c_str(), SSL_FILETYPE_PEM), 1);
    }
    EXPECT_EQ(SSL_CTX_load_verify_locations(ctx, File("ca.pem").c_str(), nullptr), 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Without this any certificate issued by the CA would do, whatever address it was made for. It
    // has to be set before SSL_new, which copies the parameters of the context.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(ctx), "127.0.0.1");
    SSL* ssl = SSL_new(ctx);
    // SSL_new holds its own reference, so this gives up only the local one and the context lives
    // as long as the connection.
    SSL_CTX_free(ctx);
    fds_.push_back(ConnectLoopback(port));
    SSL_set_fd(ssl, fds_.back());
    ssls_.push_back(ssl);
    return ssl;
  }
  void TearDown() override {
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free doesn't close it. The sockets
    // are closed after the objects that use them are gone.
    for (SSL* ssl : ssls_) SSL_free(ssl);
    for (int fd : fds_) ::close(fd);
  }
  static Bytes Read(SSL* ssl) {
    std::uint8_t buffer[2048];
    // One call returns data from at most one TLS record, unlike PlainClient::Read, which collects
    // up to a count. The tests therefore rely on each message arriving as one record. A closed or
    // failed connection gives an empty result.
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
  }
  static bool Write(SSL* ssl, const Bytes& bytes) {
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }

  testing_support::TempDir dir_;
  std::vector<SSL*> ssls_;
  std::vector<int> fds_;
};

TEST_F(VansimTls, ExchangeWithTheClientCertificateOnly) {
  // Three connections are scripted, and they are used up in order: the full exchange, a client
  // without a certificate, and a server that shows a certificate from the other CA.
  Vansim sim({"--cert", File("server.pem"), "--key", File("server.key"), "--ca", File("ca.pem"), "-e",
              "accept TLS; greet \"S0123456789ABCDE\"; expect \"hello\"; reply \"world\"", "-e",
              "expect-text ACK; send \"BYE\"", "-e", "accept TLS handshake=fail", "-e",
              "accept TLS cert=" + File("other-server.pem") + " key=" + File("other-server.key") +
                  " handshake=fail"});
  const int port = sim.Port();
  ASSERT_GT(port, 0);

  SSL* agent = Connect(port, true);
  ASSERT_EQ(SSL_connect(agent), 1);
  const Bytes greeting = Read(agent);
  ASSERT_EQ(greeting, B("S0123456789ABCDE"));
  // A 16-character greeting leaves the key's last byte zero.
  const Bytes key = KeyOfGreeting(greeting);
  EXPECT_EQ(key.back(), 0);
  const auto round_key = KeyFrom(key);
  // Inside TLS the messages are still encrypted with SEED, but they carry no length prefix and no
  // confirmation precedes the reply.
  ASSERT_TRUE(Write(agent, EncryptWithLibrary(B("hello"), round_key)));
  EXPECT_EQ(DecryptWithLibrary(Read(agent), round_key), B("world"));
  ASSERT_TRUE(Write(agent, {kAck}));
  EXPECT_EQ(Read(agent), B("BYE"));

  // No client certificate: the server refuses (in TLS 1.3 the client learns
  // it at its first read).
  SSL* anonymous = Connect(port, false);
  const bool refused = SSL_connect(anonymous) != 1 || Read(anonymous).empty();
  EXPECT_TRUE(refused);

  // A server certificate from another CA: the client refuses it.
  SSL* wary = Connect(port, true);
  EXPECT_NE(SSL_connect(wary), 1);
  // Checks the reason as well as the failure: only ca.pem was loaded, so the issuer of
  // other-server.pem can't be found.
  EXPECT_EQ(SSL_get_verify_result(wary), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);

  // Exit code 0 although two handshakes failed: handshake=fail makes the failure the expected
  // outcome of that step.
  EXPECT_EQ(sim.Wait(), 0) << sim.output();
}

TEST_F(VansimTls, TestCertificatesHaveTheirIntendedFaults) {
  auto run = [&](const std::string& command) {
    // True only for exit code 0. A command that could not run gives false as well, so each
    // expected refusal below is paired with a check of the same certificate that must succeed.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  };
  const std::string ca = " -CAfile " + File("ca.pem");
  EXPECT_TRUE(run("openssl verify" + ca + " -purpose sslserver -verify_ip 127.0.0.1 " + File("server.pem")));
  EXPECT_TRUE(run("openssl verify" + ca + " -purpose sslclient " + File("server2.pem")));
  // Refused under ca.pem but accepted under other-ca.pem for the same address: the issuer is its
  // only fault.
  EXPECT_FALSE(run("openssl verify" + ca + " " + File("other-server.pem")));
  EXPECT_TRUE(run("openssl verify -CAfile " + File("other-ca.pem") + " -verify_ip 127.0.0.1 " +
                  File("other-server.pem")));
  // Accepted as long as no address is asked for and refused with one, so the missing address is
  // its only fault.
  EXPECT_TRUE(run("openssl verify" + ca + " " + File("noip-server.pem")));
  EXPECT_FALSE(run("openssl verify" + ca + " -verify_ip 127.0.0.1 " + File("noip-server.pem")));

  // server2.pem holds the client certificate and its own key.
  ASSERT_TRUE(run("openssl x509 -in " + File("server2.pem") + " -noout -pubkey -out " + File("a.pub")));
  ASSERT_TRUE(run("openssl pkey -in " + File("server2.pem") + " -pubout -out " + File("b.pub")));
  EXPECT_EQ(testing_support::ReadFile(File("a.pub")), testing_support::ReadFile(File("b.pub")));
  // Keys are readable by their owner only.
  for (const char* name :
       {"ca.key", "server.key", "server2.pem", "other-ca.key", "other-server.key", "noip-server.key"}) {
    struct stat info {};
    ASSERT_EQ(::stat(File(name).c_str(), &info), 0) << name;
    // 077 selects the permission bits of group and others: mode 0600 passes, 0640 leaves 040 and
    // fails.
    EXPECT_EQ(info.st_mode & 077, 0u) << name;
  }
}

// ---- Scenario errors and the time limit --------------------------------------

TEST(VansimScript, BadScenariosAreRefusedBeforeListening) {
  // The faults often sit in the last step, yet no client ever connects, so the whole scenario has
  // to be checked before the first step runs.
  const char* kBad[] = {
      "greet \"x\"",                                  // a step before accept
      "accept X",                                     // unknown mode
      "accept N; bogus",                              // unknown step
      "accept E; reply \"a\"",                        // no key yet
      "accept E; expect",                             // no key yet
      "accept N; confirm none",                       // confirmation is mode E's
      "accept N; send 123",                           // odd hex
      "accept N; send \"open",                        // unterminated text
      "accept N; send \"a\"*0",                       // empty repeat
      "accept N; send rand:70000",                    // above the step limit
      "accept N; close; send 00",                     // after the close
      "accept N; reply-lead NAK pick",                // no cipher in mode N
      "accept E; greet \"1\"; reply-lead NAK \"x\"",  // no pick
      "accept TLS",                                   // no certificate given
      "accept N; stall 4000",                         // more than an hour
  };
  for (const char* script : kBad) {
    SCOPED_TRACE(script);
    Vansim sim({"-e", script});
    // Exit code 2 stands for a scenario that was refused, as distinct from 1 for a run that
    // failed.
    EXPECT_EQ(sim.Wait(), 2);
    EXPECT_EQ(sim.output().find("vansim: port"), std::string::npos);
  }
}

// What vansim writes to its standard error about a scenario, and its exit code.
struct Refusal {
  int exit_code;
  std::string message;
};
Refusal RefusalOf(const std::string& scenario) {
  // The shell hands the simulator's standard error to the pipe the test reads.
  testing_support::ChildProcess child(
      "/bin/sh", {"-c", "exec \"$0\" -e \"$1\" 2>&1 >/dev/null", VansimPath(), scenario});
  const int exit_code = child.Wait();
  return {exit_code, child.output()};
}

// The message names the line, the fault and the step as written, word for word.
TEST(VansimScript, RefusalsNameTheLineTheFaultAndTheStep) {
  struct Case {
    const char* scenario;
    const char* message;
  };
  const Case kRefusals[] = {
      {"# nothing", "the scenario has no accept"},
      {"greet \"x\"", "line 1: a step before the first accept in 'greet \"x\"'"},
      {"  send 00 ; greet", "line 1: a step before the first accept in 'send 00'"},
      {"accept", "line 1: accept needs a mode: N, E or TLS in 'accept'"},
      {"accept X", "line 1: unknown mode 'X' (N, E or TLS) in 'accept X'"},
      {"accept N cert=a.pem", "line 1: option cert is for TLS connections only in 'accept N cert=a.pem'"},
      {"accept TLS foo", "line 1: unknown accept option 'foo' in 'accept TLS foo'"},
      {"accept TLS handshake=fail; send 00",
       "line 1: no steps can follow a handshake that fails in 'send 00'"},
      {"accept N; close; send 00", "line 1: the connection is closed by then in 'send 00'"},
      {"accept N; send", "line 1: no bytes given in 'send'"},
      {"accept E\n  reply \"a\"\r",
       "line 2: no greeting before it: the session key is not known yet in 'reply \"a\"'"},
      {"accept N; confirm none", "line 1: receipt is confirmed in mode E only in 'confirm none'"},
      {"accept N; expect-close now", "line 1: expect-close takes no argument in 'expect-close now'"},
      {"accept N; reply-partial x \"a\"",
       "line 1: reply-partial needs a byte count first in 'reply-partial x \"a\"'"},
      {"accept N; reply-lead NAK pick",
       "line 1: reply-lead needs a cipher (mode E or TLS) in 'reply-lead NAK pick'"},
      {"accept E; greet \"1\"; reply-lead NAK",
       "line 1: reply-lead needs one lead byte, then the reply in 'reply-lead NAK'"},
      {"accept E; greet \"1\"; reply-lead NAK \"x\"",
       "line 1: reply-lead needs a pick item in 'reply-lead NAK \"x\"'"},
      {"accept E; greet \"1\"; reply-lead NAK pick pick",
       "line 1: pick is allowed once, in reply-lead only in 'reply-lead NAK pick pick'"},
      {"accept N; send pick", "line 1: pick is allowed once, in reply-lead only in 'send pick'"},
      {"accept N; sleep soon", "line 1: sleep needs a number of milliseconds in 'sleep soon'"},
      {"accept N; stall 3601", "line 1: stall needs a number of seconds in 'stall 3601'"},
      {"accept N; timeout 0", "line 1: timeout needs a number of milliseconds in 'timeout 0'"},
      {"accept N; BOGUS 1", "line 1: unknown step 'bogus' in 'BOGUS 1'"},
      {"accept N; send \"a\"*0", "line 1: bad repeat count in \"a\"*0 in 'send \"a\"*0'"},
      {"accept N; send 00*65536 00", "line 1: more than 65536 bytes in 'send 00*65536 00'"},
      {"accept N; send rand:70000", "line 1: rand: needs a count from 1 to 65536 in 'send rand:70000'"},
      {"accept N; send \"open", "line 1: unterminated text \"open in 'send \"open'"},
      {"accept N; send \"a;b", "line 1: unterminated text \"a;b in 'send \"a;b'"},
      {"accept N; send \"a;b\" xyz", "line 1: not a byte item: xyz in 'send \"a;b\" xyz'"},
      {"accept N; send 123", "line 1: odd number of hex digits in 'send 123'"},
      {"accept N; send \"\\q\"", "line 1: unknown escape \\q in 'send \"\\q\"'"},
      {"accept N; send \"\\x4\"", "line 1: \\x needs two hex digits in 'send \"\\x4\"'"},
      {"accept N; send \"\\400\"", "line 1: octal escape above \\377 in 'send \"\\400\"'"},
      {"accept N; send \"ab\\\"", "line 1: a backslash ends the text in 'send \"ab\\\"'"},
  };
  for (const auto& [scenario, message] : kRefusals) {
    SCOPED_TRACE(scenario);
    const Refusal refusal = RefusalOf(scenario);
    EXPECT_EQ(refusal.exit_code, 2);
    EXPECT_EQ(refusal.message, "vansim: " + std::string(message) + "\n");
  }
}

TEST(VansimTimeLimit, EndsByItselfWhenNobodyComes) {
  const auto start = Clock::now();
  Vansim sim({"--timeout", "1", "-e", "accept N; greet \"HELLO\""});
  ASSERT_GT(sim.Port(), 0);
  EXPECT_EQ(sim.Wait(5000), 1);
  // Wait would kill the child only after 5 s, so an end within 4 s shows that vansim stopped by
  // its own limit of one second.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(sim.output().find("time limit"), std::string::npos) << sim.output();
}

}  // namespace

#include "platform/message_window.h"

#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loop_harness.h"
#include "platform/window_client.h"
#include "posix/descriptor.h"
#include "rurivo/shared.h"
#include "test_support.h"
#include "varnik_pos.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::MessageWindow;
using platform::WindowRequest;
using platform::WindowStatus;
using namespace std::chrono_literals;

constexpr char kTitle[] = "Varnik";

// A window message as the protocol carries it. Encoded here, apart from the
// agent's and libvarnik-pos's code, so that a fault shared by both shows.
struct Packet {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::uint64_t dwdata = 0;
  Bytes data;
};

// Lowest byte first: 0x4A in 4 bytes becomes 4A 00 00 00.
void PutLittleEndian(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// `cbdata` overrides the count in the header.
Bytes Encode(const Packet& p, std::optional<std::uint32_t> cbdata = std::nullopt) {
  // The header is 4 + 4 + 8 + 8 + 8 + 4 = 36 bytes, with the second field reserved as zero; the
  // data follows directly.
  Bytes out;
  PutLittleEndian(out, p.message, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, p.wparam, 8);
  PutLittleEndian(out, static_cast<std::uint64_t>(p.lparam), 8);
  PutLittleEndian(out, p.dwdata, 8);
  PutLittleEndian(out, cbdata.value_or(static_cast<std::uint32_t>(p.data.size())), 4);
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

Bytes Reply(std::int64_t result) {
  // The cast keeps the two's complement bits, so -7 becomes F9 followed by seven FF.
  Bytes out;
  PutLittleEndian(out, static_cast<std::uint64_t>(result), 8);
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A well-formed message without data, used wherever a test needs just some valid request.
const Packet kNothing{rurivo::kWmSpMsg, 0, rurivo::kSpNothing, 0, {}};

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most one byte less than the field is copied into a zeroed struct, so the path stays
  // NUL-terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A POS program that speaks the protocol with plain socket calls.
class RawClient {
 public:
  enum class Got { kPacket, kClosed, kTimeout };

  // SOCK_SEQPACKET keeps message boundaries: one send arrives as one packet, and one recv takes
  // one whole reply.
  explicit RawClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
    // A send that the agent never lets through fails instead of hanging.
    const timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const sockaddr_un address = AddressOf(path);
    // The kernel completes a connect as soon as the listener's backlog has room, so connected()
    // doesn't yet mean that the window accepted this client.
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // The window has closed this connection (looked at without waiting).
  bool ClosedByTheWindow() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
  }

  bool Send(const Bytes& packet) {
    // MSG_NOSIGNAL turns a send to a closed peer into a plain EPIPE in errno; without it SIGPIPE
    // would end the test program.
    return ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
  }

  Got Receive(Bytes& packet, int timeout_ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return Got::kTimeout;
    // Larger than the 8-byte reply, so a reply that is too long is seen with its real size, up to
    // 64 bytes, and fails the size check in Exchange.
    std::array<std::uint8_t, 64> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    // End of connection and a reset both count as closed.
    if (n <= 0) return Got::kClosed;
    packet.assign(buffer.begin(), buffer.begin() + n);
    return Got::kPacket;
  }

  // The 8-byte result of one message, or nothing.
  std::optional<std::int64_t> Exchange(const Bytes& packet) {
    Bytes reply;
    if (!Send(packet) || Receive(reply) != Got::kPacket || reply.size() != 8) return std::nullopt;
    std::uint64_t value = 0;
    // Builds the value from the highest byte, index 7, down to the lowest, undoing the
    // little-endian order.
    for (int i = 7; i >= 0; --i) value = (value << 8) | reply[static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(value);
  }

 private:
  int fd_;
  bool connected_ = false;
};

struct Seen {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::uint64_t dwdata = 0;
  // Kept apart from `data` so that an empty WM_COPYDATA, which has a pointer but no bytes, differs
  // from a message without data.
  bool has_data = false;
  Bytes data;
};

class RecordingHandler final : public platform::IWindowHandler {
 public:
  std::int64_t OnWindowMessage(const WindowRequest& request) override {
    Seen entry{request.message, request.wparam, request.lparam, request.dwdata, request.data != nullptr, {}};
    if (request.data != nullptr) entry.data.assign(request.data, request.data + request.size);
    seen.push_back(std::move(entry));
    return respond ? respond(request) : 0;
  }

  std::function<std::int64_t(const WindowRequest&)> respond;
  std::vector<Seen> seen;
};

// For a second agent in a child process: it must never get as far as
// being served.
class NullLoop final : public platform::IMainLoop {
 public:
  void WatchReadable(platform::WaitHandle, Handler) override { ++watches; }
  void StopWatching(platform::WaitHandle) override {}
  bool WatchTerminationSignals(Handler) override { return false; }
  TimerId StartTimer(unsigned, Handler) override { return 0; }
  void StopTimer(TimerId) override {}
  int Run() override { return 0; }
  void Quit(int) override {}
  int watches = 0;
};

class NullHandler final : public platform::IWindowHandler {
 public:
  std::int64_t OnWindowMessage(const WindowRequest&) override { return 0; }
};

// An agent that died: its socket file is left, nobody listens.
void LeaveStaleSocket(const std::string& path) {
  // bind creates the socket file and close doesn't remove it. With nobody listening, a later
  // connect to it is refused, which is what marks it as stale.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link to a socket doesn't count as one.
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // Also true for a link whose target is missing, because the link isn't followed.
  return ::lstat(path.c_str(), &st) == 0;
}

class MessageWindowTest : public ::testing::Test {
 protected:
  // env_ is declared after dir_, so the folder exists before the variable names it. window_ comes
  // last among the members and is destroyed first, while the loop and the handler it was given are
  // still alive.
  MessageWindowTest() : env_(rurivo::kRuntimeDirEnv, dir_.path().c_str()) {}

  std::string SocketPath() const { return dir_.File(kTitle); }

  // Runs the loop while `client` runs on another thread, until it returns.
  int Serve(const std::function<void()>& client) {
    // The client makes blocking socket calls, so on the loop's thread it would wait for a window
    // that can't run. A failed ASSERT in the client returns only from the client, so Finish is
    // still called. The thread is joined even after a time limit, because it refers to the test's
    // locals.
    std::thread thread([&] {
      client();
      harness_.Finish(0);
    });
    const int code = harness_.Run();
    thread.join();
    return code;
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv env_;
  std::unique_ptr<platform::IMainLoop> loop_ = testing_support::MakeQtLoop();
  testing_support::LoopHarness harness_{*loop_};
  RecordingHandler handler_;
  MessageWindow window_;
};

TEST_F(MessageWindowTest, PacketsAreDeliveredByteForByteAndAnsweredInOrder) {
  // The test's encoder against the protocol's table, written out by hand.
  const Bytes literal = {0x4A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // WM_COPYDATA, reserved
                         0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // wParam
                         0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // lParam -2
                         0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // dwData
                         0x02, 0x00, 0x00, 0x00, 0xAB, 0x00};             // cbData 2, bytes
  ASSERT_EQ(Encode({rurivo::kWmCopyData, 0x0102030405060708, -2, 0x1112131415161718, {0xAB, 0x00}}), literal);
  ASSERT_EQ(Reply(-7), (Bytes{0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  Bytes every_byte;
  for (int i = 0; i < 256; ++i) every_byte.push_back(static_cast<std::uint8_t>(i));
  every_byte.push_back(0x00);
  every_byte.push_back('E');
  Bytes longest(rurivo::kMaxRequestBytes);
  for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<std::uint8_t>(i * 7);

  struct Case {
    const char* name;
    Packet packet;
    std::int64_t result;
  };
  const Case cases[] = {
      {"copydata_every_byte_and_nul",
       {rurivo::kWmCopyData, 0x1122334455667788, -2, 0xA1B2C3D4E5F60718, every_byte},
       0},
      {"copydata_empty", {rurivo::kWmCopyData, 0, 0, 0, {}}, 1},
      {"copydata_longest", {rurivo::kWmCopyData, longest.size(), 0, 0, longest}, 3998},
      {"sp_msg_card_frame",
       {rurivo::kWmSpMsg, 6, rurivo::kSpSendCardFrame, 0, {}},
       std::numeric_limits<std::int64_t>::max()},
      {"sp_msg_answer_taken",
       {rurivo::kWmSpMsg, 0, rurivo::kSpAnswerTaken, 0, {}},
       std::numeric_limits<std::int64_t>::min()},
      {"command_port_init", {rurivo::kWmCommand, rurivo::kCmdPortInit, 0, 0, {}}, -7},
      {"other_message_dwdata_ignored", {rurivo::kWmUser + 77, 1, -1, 99, {}}, 5},
  };
  handler_.respond = [&](const WindowRequest&) { return cases[handler_.seen.size() - 1].result; };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk) << window_.last_error();
  EXPECT_TRUE(window_.exists());
  EXPECT_EQ(window_.address(), SocketPath());

  std::vector<Bytes> replies;
  EXPECT_EQ(Serve([&] {
              RawClient client(SocketPath());
              ASSERT_TRUE(client.connected());
              for (const Case& c : cases) {
                Bytes reply;
                ASSERT_TRUE(client.Send(Encode(c.packet))) << c.name;
                ASSERT_EQ(client.Receive(reply), RawClient::Got::kPacket) << c.name;
                replies.push_back(reply);
              }
            }),
            0);

  ASSERT_EQ(replies.size(), std::size(cases));
  ASSERT_EQ(handler_.seen.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Seen& seen = handler_.seen[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replies[i], Reply(c.result));
    EXPECT_EQ(seen.message, c.packet.message);
    EXPECT_EQ(seen.wparam, c.packet.wparam);
    EXPECT_EQ(seen.lparam, c.packet.lparam);
    const bool copy_data = c.packet.message == rurivo::kWmCopyData;
    EXPECT_EQ(seen.dwdata, copy_data ? c.packet.dwdata : 0u);
    EXPECT_EQ(seen.has_data, copy_data);
    EXPECT_EQ(seen.data, c.packet.data);
  }
}

TEST_F(MessageWindowTest, MalformedPacketsAreRefusedWithoutBeingHandled) {
  // Ten real bytes, sent below under header counts of 11, 9 and 0xFFFFFFFF, so only an exact match
  // between count and bytes can pass.
  const Packet ten_bytes{rurivo::kWmCopyData, 10, 0, 0, Bytes(10, 'x')};
  const Bytes header = Encode(kNothing);
  struct Case {
    const char* name;
    Bytes packet;
  };
  // The empty packet makes recv return 0, the same value as a closed connection. The window has to
  // tell the two apart, since it must answer this one and keep the connection.
  const Case cases[] = {
      {"data_of_3999_bytes", Encode({rurivo::kWmCopyData, 3999, 0, 0, Bytes(3999, 'x')})},
      {"far_over_the_limit", Encode({rurivo::kWmCopyData, 0, 0, 0, Bytes(20000, 'x')})},
      {"cbdata_above_the_bytes", Encode(ten_bytes, 11)},
      {"cbdata_below_the_bytes", Encode(ten_bytes, 9)},
      {"cbdata_at_its_largest", Encode(ten_bytes, 0xFFFFFFFF)},
      {"header_cut_short", Bytes(header.begin(), header.end() - 1)},
      {"empty_packet", {}},
      {"data_on_sp_msg", Encode({rurivo::kWmSpMsg, 6, rurivo::kSpSendCardFrame, 0, Bytes(6, 'x')})},
      {"data_on_command", Encode({rurivo::kWmCommand, rurivo::kCmdPortInit, 0, 0, Bytes{1}})},
  };
  handler_.respond = [](const WindowRequest&) { return 55; };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

  std::vector<std::optional<std::int64_t>> refused;
  std::vector<std::optional<std::int64_t>> served;
  Serve([&] {
    RawClient client(SocketPath());
    ASSERT_TRUE(client.connected());
    // Each refusal leaves the connection usable for the next request.
    for (const Case& c : cases) {
      refused.push_back(client.Exchange(c.packet));
      // A good request follows every bad one on the same connection. A refusal that left bytes
      // behind or sent a second reply would upset this answer.
      served.push_back(client.Exchange(header));
    }
  });

  ASSERT_EQ(refused.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(refused[i], rurivo::kPacketRefused);
    EXPECT_EQ(served[i], 55);
  }
  // One entry for each good request. Had a malformed packet reached the handler, the count would
  // be higher.
  ASSERT_EQ(handler_.seen.size(), std::size(cases));  // the good ones only
  for (const Seen& seen : handler_.seen) EXPECT_EQ(seen.lparam, rurivo::kSpNothing);
}

// A sender that gave up (its time limit ran out while the loop was busy)
// and hung up before its message was taken no longer waits for it: the
// message is dropped unhandled, never carried out after the sender has told
// its caller it failed. A sender that waits is served as ever.
TEST_F(MessageWindowTest, AMessageWhoseSenderHungUpBeforeItWasTakenIsDroppedUnhandled) {
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);
  {
    RawClient gone(SocketPath());
    ASSERT_TRUE(gone.connected());
    ASSERT_TRUE(gone.Send(Encode({rurivo::kWmCopyData, 3, 0, 0, Text("\x02M\x03")})));
  }
  std::optional<std::int64_t> served;
  Serve([&] {
    RawClient waiting(SocketPath());
    served = waiting.Exchange(Encode(kNothing));
  });
  EXPECT_EQ(served, 0);
  ASSERT_EQ(handler_.seen.size(), 1u) << "the message of the sender that hung up was handled";
  EXPECT_EQ(handler_.seen[0].lparam, rurivo::kSpNothing);
}

TEST_F(MessageWindowTest, TheReplyComesOnlyAfterTheHandlerHasReturned) {
  std::chrono::steady_clock::time_point handler_done;
  handler_.respond = [&](const WindowRequest&) {
    std::this_thread::sleep_for(100ms);
    handler_done = std::chrono::steady_clock::now();
    return 9;
  };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

  std::chrono::steady_clock::time_point sent;
  std::chrono::steady_clock::time_point replied;
  std::optional<std::int64_t> result;
  Serve([&] {
    RawClient client(SocketPath());
    // Taken before the request leaves, so the measured span covers the handler's full 100 ms
    // sleep.
    sent = std::chrono::steady_clock::now();
    result = client.Exchange(Encode(kNothing));
    replied = std::chrono::steady_clock::now();
  });

  EXPECT_EQ(result, 9);
  EXPECT_GE(replied - sent, 100ms);
  EXPECT_GE(replied, handler_done);
}

TEST_F(MessageWindowTest, ANestedLoopServesOthersAndKeepsTheClientsOrderAndBytes) {
  // A handler that shows a modal dialog runs a loop of its own: other POS
  // programs are served meanwhile, the waiting client's next request is not,
  // and the bytes of the request being handled stay as they were.
  std::promise<void> first_started;
  std::vector<std::string> events;
  QEventLoop* dialog = nullptr;
  handler_.respond = [&](const WindowRequest& request) -> std::int64_t {
    const std::string text(reinterpret_cast<const char*>(request.data), request.size);
    events.push_back(text);
    if (text == "other-client-request") {
      if (dialog != nullptr) dialog->quit();
      return 3;
    }
    if (text != "first") return 2;
    first_started.set_value();
    QEventLoop loop;
    dialog = &loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    dialog = nullptr;
    events.push_back("end of " + std::string(reinterpret_cast<const char*>(request.data), request.size));
    return 1;
  };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

  std::optional<std::int64_t> other;
  std::vector<Bytes> replies(2);
  Serve([&] {
    RawClient waiting(SocketPath());
    RawClient other_client(SocketPath());
    ASSERT_TRUE(waiting.Send(Encode({rurivo::kWmCopyData, 5, 0, 0, Text("first")})));
    ASSERT_TRUE(waiting.Send(Encode({rurivo::kWmCopyData, 6, 0, 0, Text("second")})));
    ASSERT_EQ(first_started.get_future().wait_for(5s), std::future_status::ready);
    other = other_client.Exchange(Encode({rurivo::kWmCopyData, 20, 0, 0, Text("other-client-request")}));
    EXPECT_EQ(waiting.Receive(replies[0]), RawClient::Got::kPacket);
    EXPECT_EQ(waiting.Receive(replies[1]), RawClient::Got::kPacket);
  });

  EXPECT_EQ(other, 3);
  EXPECT_EQ(replies[0], Reply(1));
  EXPECT_EQ(replies[1], Reply(2));
  EXPECT_EQ(events, (std::vector<std::string>{"first", "other-client-request", "end of first", "second"}));
}

TEST_F(MessageWindowTest, APeerOfAnotherUserIsClosedUnserved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);
  // Let the other user reach the socket at all; the window checks the peer.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(SocketPath().c_str(), 0777), 0);

  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const Bytes request = Encode(kNothing);
  const sockaddr_un address = AddressOf(SocketPath());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // C: could not connect, T: no answer, R: a reply came, E: closed unserved.
    char outcome = 'S';
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        outcome = 'C';
      } else {
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        std::uint8_t buffer[16];
        if (::poll(&p, 1, 5000) <= 0) {
          outcome = 'T';
        } else {
          outcome = ::recv(fd, buffer, sizeof buffer, 0) > 0 ? 'R' : 'E';
        }
      }
    }
    (void)!::write(report[1], &outcome, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  char outcome = 0;
  loop_->WatchReadable(platform::posix::WaitHandleOf(report[0]), [&] {
    (void)!::read(report[0], &outcome, 1);
    loop_->Quit(0);
  });
  EXPECT_EQ(harness_.Run(), 0);
  loop_->StopWatching(platform::posix::WaitHandleOf(report[0]));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);

  EXPECT_EQ(outcome, 'E');
  EXPECT_TRUE(handler_.seen.empty());
}

TEST_F(MessageWindowTest, AStaleSocketIsReplaced) {
  LeaveStaleSocket(SocketPath());
  handler_.respond = [](const WindowRequest&) { return 12; };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk) << window_.last_error();

  std::optional<std::int64_t> result;
  // The temporary client lives until the end of the statement, so its connection stays open for
  // the whole exchange.
  Serve([&] { result = RawClient(SocketPath()).Exchange(Encode(kNothing)); });
  EXPECT_EQ(result, 12);
}

TEST_F(MessageWindowTest, ANameTakenByAnythingButAStaleSocketIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<int(const std::string&)> make;  // returns a descriptor to close after, or -1
    int error;
  };
  const Case cases[] = {
      {"regular_file",
       [](const std::string& p) {
         testing_support::WriteFile(p, "keep");
         return -1;
       },
       EEXIST},
      {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 ? -1 : -2; }, EEXIST},
      {"symbolic_link",
       [](const std::string& p) { return ::symlink("/nonexistent", p.c_str()) == 0 ? -1 : -2; }, EEXIST},
      {"live_stream_socket",
       [](const std::string& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         const sockaddr_un address = AddressOf(p);
         ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         ::listen(fd, 1);
         return fd;
       },
       EPROTOTYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before {};
    const int held = c.make(SocketPath());
    ASSERT_NE(held, -2);
    ASSERT_EQ(::lstat(SocketPath().c_str(), &before), 0);

    EXPECT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kFailed);
    EXPECT_EQ(window_.last_error(), c.error);
    EXPECT_FALSE(window_.exists());
    struct stat after {};
    ASSERT_EQ(::lstat(SocketPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);

    if (held >= 0) ::close(held);
    std::error_code ignored;
    std::filesystem::remove(SocketPath(), ignored);
  }
}

TEST_F(MessageWindowTest, ALiveWindowOfAnotherProcessIsNotReplaced) {
  handler_.respond = [](const WindowRequest&) { return 21; };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);
  struct stat made {};
  ASSERT_EQ(::lstat(SocketPath().c_str(), &made), 0);

  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A second agent starting while this one runs.
    NullLoop loop;
    NullHandler handler;
    MessageWindow second;
    const WindowStatus status = second.Create(kTitle, loop, handler);
    // Four small values, each narrowed to one byte to fit a single write. The parent narrows its
    // expected values in the same way.
    const char outcome[4] = {static_cast<char>(status), static_cast<char>(second.last_error()),
                             static_cast<char>(loop.watches), static_cast<char>(second.exists())};
    (void)!::write(report[1], outcome, sizeof outcome);
    ::_exit(0);
  }
  ::close(report[1]);
  char outcome[4] = {-1, -1, -1, -1};
  // Blocks without running the loop, so the second agent must reach its verdict from the listening
  // socket alone, with nobody serving it. The child ends with _exit, which runs no destructors, so
  // its inherited copy of window_ can't remove the parent's socket.
  EXPECT_EQ(::read(report[0], outcome, sizeof outcome), 4);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);

  EXPECT_EQ(outcome[0], static_cast<char>(WindowStatus::kAlreadyExists));
  EXPECT_EQ(outcome[1], static_cast<char>(EADDRINUSE));
  EXPECT_EQ(outcome[2], 0);  // watched nothing
  EXPECT_EQ(outcome[3], 0);
  // The first window is untouched and serves on; the second agent's probe
  // was a connection that sent nothing.
  struct stat now {};
  ASSERT_EQ(::lstat(SocketPath().c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, made.st_ino);
  std::optional<std::int64_t> result;
  Serve([&] { result = RawClient(SocketPath()).Exchange(Encode(kNothing)); });
  EXPECT_EQ(result, 21);
  // Only the client's request is recorded; the second agent's probe left no entry.
  EXPECT_EQ(handler_.seen.size(), 1u);
}

TEST_F(MessageWindowTest, AgentsStartingTogetherOverAStaleNameMakeOneWindow) {
  constexpr int kRounds = 5;
  constexpr int kStarters = 4;
  LeaveStaleSocket(SocketPath());
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Three pipes steer the children: `go` releases them together, `report` carries one status
    // byte from each, and `hold` keeps them alive until all have reported.
    int go[2];
    int report[2];
    int hold[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kStarters; ++i) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(go[1]);
        ::close(hold[1]);
        ::close(report[0]);
        // A read sees end of file only when every write end is closed. That is why each child
        // first closes its own copies of go[1] and hold[1]; otherwise it would wait on itself.
        char c = 0;
        (void)!::read(go[0], &c, 1);  // all start when the pipe closes
        NullLoop loop;
        NullHandler handler;
        MessageWindow window;
        const char status = static_cast<char>(window.Create(kTitle, loop, handler));
        (void)!::write(report[1], &status, 1);
        (void)!::read(hold[0], &c, 1);  // the winner keeps listening until told
        ::_exit(0);                     // and leaves its socket stale for the next round
      }
      children.push_back(child);
    }
    ::close(go[0]);
    ::close(hold[0]);
    ::close(report[1]);
    ::close(go[1]);
    int made = 0;
    int refused = 0;
    for (int i = 0; i < kStarters; ++i) {
      char status = -1;
      // The parent has closed its own write end, so if a child dies without reporting, this read
      // ends with 0 instead of blocking forever.
      ASSERT_EQ(::read(report[0], &status, 1), 1);
      if (status == static_cast<char>(WindowStatus::kOk)) ++made;
      if (status == static_cast<char>(WindowStatus::kAlreadyExists)) ++refused;
    }
    ::close(hold[1]);
    ::close(report[0]);
    // All children must be gone before the next round. A winner still listening would make that
    // round find a live window instead of a stale socket.
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    // Exactly one of the four may win. Two would mean that one of them removed the other's fresh
    // socket as stale.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(refused, kStarters - 1);
    // The winner left by _exit, so its socket file remains and gives the next round its stale
    // name.
    EXPECT_TRUE(IsSocket(SocketPath()));
  }
}

TEST_F(MessageWindowTest, DestroyRemovesTheSocketOnlyWhileItIsItsOwn) {
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);
  ASSERT_TRUE(IsSocket(SocketPath()));
  window_.Destroy();
  EXPECT_FALSE(window_.exists());
  EXPECT_FALSE(Exists(SocketPath()));
  window_.Destroy();  // twice is nothing

  // Another agent took the name in the meantime: its socket stays.
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);
  // The window still holds its listening descriptor, but the path is free and then names another
  // socket. Destroy has to compare the file, not just the name.
  ASSERT_EQ(::unlink(SocketPath().c_str()), 0);
  const int other = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(SocketPath());
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  window_.Destroy();
  EXPECT_TRUE(IsSocket(SocketPath()));
  ::close(other);
}

TEST_F(MessageWindowTest, DestroyFromInsideTheHandlerEndsServingAtOnce) {
  handler_.respond = [&](const WindowRequest&) {
    // Runs while the window is in the middle of this request, so the window must not use the
    // connection after the handler returns. The 5 is never sent, and the client sees the
    // connection close.
    window_.Destroy();
    return 5;
  };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

  // Starts as the outcome that must not happen, so a client that stops early can't pass the test.
  RawClient::Got got = RawClient::Got::kPacket;
  Serve([&] {
    RawClient client(SocketPath());
    ASSERT_TRUE(client.Send(Encode(kNothing)));
    Bytes reply;
    got = client.Receive(reply);
  });
  EXPECT_EQ(got, RawClient::Got::kClosed);
  EXPECT_FALSE(window_.exists());
  EXPECT_FALSE(Exists(SocketPath()));
  EXPECT_EQ(handler_.seen.size(), 1u);
}

TEST_F(MessageWindowTest, AClientThatNeverReadsIsDroppedWhileOthersAreServed) {
  handler_.respond = [](const WindowRequest&) { return 4; };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

  int send_error = 0;
  std::optional<std::int64_t> result;
  Serve([&] {
    const Bytes request = Encode(kNothing);
    RawClient deaf(SocketPath());
    // The replies are never read, so they pile up until the window can't send another. The count
    // only bounds the loop; the first failed send leaves it.
    for (int sent = 0; sent < 1000000; ++sent) {
      if (!deaf.Send(request)) {
        // Saved at once, before another library call can overwrite errno.
        send_error = errno;
        break;
      }
    }
    // `deaf` is still open here, so this answer shows that dropping it left the window able to
    // serve others.
    result = RawClient(SocketPath()).Exchange(request);
  });
  // Dropped (EPIPE), not left to block (EAGAIN after the send time limit).
  EXPECT_TRUE(send_error == EPIPE || send_error == ECONNRESET) << std::strerror(send_error);
  EXPECT_EQ(result, 4);
}

constexpr std::size_t kClientLimit = 32;

// Connects `count` clients in order; the last one's exchange shows that the
// window has taken them all, in that order.
std::vector<std::unique_ptr<RawClient>> FillWindow(const std::string& path, std::size_t count) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<RawClient>(path));
    EXPECT_TRUE(clients.back()->connected()) << i;
  }
  EXPECT_TRUE(clients.back()->Exchange(Encode(kNothing)).has_value());
  return clients;
}

// Which of `clients` the window has closed.
std::vector<std::size_t> ClosedOnes(const std::vector<std::unique_ptr<RawClient>>& clients) {
  std::vector<std::size_t> closed;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (clients[i] != nullptr && clients[i]->ClosedByTheWindow()) closed.push_back(i);
  }
  return closed;
}

TEST_F(MessageWindowTest, AFullWindowServesANewcomerAndEveryClientItKeeps) {
  handler_.respond = [](const WindowRequest&) { return 6; };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

  std::optional<std::int64_t> over_limit;
  std::vector<std::size_t> closed_for_it;
  std::vector<std::optional<std::int64_t>> served;
  std::optional<std::int64_t> reused;
  std::vector<std::size_t> closed_for_reuse;
  Serve([&] {
    std::vector<std::unique_ptr<RawClient>> clients = FillWindow(SocketPath(), kClientLimit);
    RawClient newcomer(SocketPath());
    over_limit = newcomer.Exchange(Encode(kNothing));
    closed_for_it = ClosedOnes(clients);
    for (std::size_t i = 1; i < kClientLimit; ++i) served.push_back(clients[i]->Exchange(Encode(kNothing)));
    // A client that leaves frees its place: the next one takes it, and
    // nobody else is closed for it, whether or not the window has noticed.
    clients[1].reset();
    reused = RawClient(SocketPath()).Exchange(Encode(kNothing));
    closed_for_reuse = ClosedOnes(clients);
    EXPECT_EQ(newcomer.Exchange(Encode(kNothing)), 6);
  });
  EXPECT_EQ(over_limit, 6);
  EXPECT_EQ(closed_for_it, std::vector<std::size_t>{0});
  ASSERT_EQ(served.size(), kClientLimit - 1);
  for (const auto& result : served) EXPECT_EQ(result, 6);
  EXPECT_EQ(reused, 6);
  EXPECT_EQ(closed_for_reuse, std::vector<std::size_t>{0});
}

TEST_F(MessageWindowTest, ANewcomerToAFullWindowTakesThePlaceOfTheLongestIdle) {
  std::vector<std::size_t> all_but_the_last;
  for (std::size_t i = 0; i + 1 < kClientLimit; ++i) all_but_the_last.push_back(i);
  struct Case {
    const char* name;
    // After the window is full (the last client having just been served):
    std::vector<std::size_t> speak;     // these exchange a message, in this order
    std::optional<std::size_t> leaves;  // this one closes its connection
    std::vector<std::size_t> closed;    // whom the window closes for the newcomer
  };
  const Case cases[] = {
      {"none_spoke_since_the_first_came", {}, std::nullopt, {0}},
      {"the_first_spoke_again", {0}, std::nullopt, {1}},
      {"spoke_out_of_order", {2, 0, 1}, std::nullopt, {3}},
      {"all_spoke_after_the_last", all_but_the_last, std::nullopt, {kClientLimit - 1}},
      {"one_left_so_none_is_closed", {}, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);
    std::optional<std::int64_t> newcomer_served;
    std::vector<std::size_t> closed;
    Serve([&] {
      std::vector<std::unique_ptr<RawClient>> clients = FillWindow(SocketPath(), kClientLimit);
      for (const std::size_t i : c.speak) EXPECT_EQ(clients[i]->Exchange(Encode(kNothing)), 0) << i;
      if (c.leaves) clients[*c.leaves].reset();
      newcomer_served = RawClient(SocketPath()).Exchange(Encode(kNothing));
      closed = ClosedOnes(clients);
    });
    EXPECT_EQ(newcomer_served, 0);
    EXPECT_EQ(closed, c.closed);
  }
}

TEST_F(MessageWindowTest, AClientWhoseRequestIsBeingHandledKeepsItsPlace) {
  // The waiting client came first, but its handler runs a nested loop (a
  // modal dialog) meanwhile: the newcomer takes the place of the first idle
  // one instead, also when a second request of the waiting client is held
  // back for the order of the replies.
  struct Case {
    const char* name;
    bool second_request;
  };
  const Case cases[] = {{"one_request", false}, {"a_second_request_held_back", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> first_started;
    QEventLoop* dialog = nullptr;
    handler_.respond = [&](const WindowRequest& request) -> std::int64_t {
      const std::string text(reinterpret_cast<const char*>(request.data), request.size);
      if (text == "newcomer") {
        if (dialog != nullptr) dialog->quit();
        return 3;
      }
      if (text != "first") return 2;
      first_started.set_value();
      QEventLoop loop;
      dialog = &loop;
      QTimer::singleShot(10000, &loop, &QEventLoop::quit);
      loop.exec();
      dialog = nullptr;
      return 1;
    };
    ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

    std::optional<std::int64_t> newcomer_served;
    std::vector<Bytes> replies;
    std::vector<std::size_t> closed;
    Serve([&] {
      RawClient waiting(SocketPath());
      ASSERT_TRUE(waiting.Send(Encode({rurivo::kWmCopyData, 5, 0, 0, Text("first")})));
      if (c.second_request) {
        ASSERT_TRUE(waiting.Send(Encode({rurivo::kWmCopyData, 6, 0, 0, Text("second")})));
      }
      ASSERT_EQ(first_started.get_future().wait_for(5s), std::future_status::ready);
      std::vector<std::unique_ptr<RawClient>> idle = FillWindow(SocketPath(), kClientLimit - 1);
      newcomer_served =
          RawClient(SocketPath()).Exchange(Encode({rurivo::kWmCopyData, 8, 0, 0, Text("newcomer")}));
      for (int i = 0; i < (c.second_request ? 2 : 1); ++i) {
        Bytes reply;
        if (waiting.Receive(reply) == RawClient::Got::kPacket) replies.push_back(reply);
      }
      closed = ClosedOnes(idle);
    });
    EXPECT_EQ(newcomer_served, 3);
    const std::vector<Bytes> in_order = {Reply(1), Reply(2)};
    EXPECT_EQ(replies, std::vector<Bytes>(in_order.begin(), in_order.begin() + (c.second_request ? 2 : 1)));
    EXPECT_EQ(closed, std::vector<std::size_t>{0});
  }
}

TEST_F(MessageWindowTest, AClientWithARequestWaitingToBeReadKeepsItsPlace) {
  // While a handler holds the loop, the longest idle client sends a request
  // and a newcomer connects; when the loop goes on, both are served and the
  // next idle one makes way.
  std::promise<void> holding;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  handler_.respond = [&](const WindowRequest& request) -> std::int64_t {
    if (request.wparam != 1) return static_cast<std::int64_t>(request.wparam);
    holding.set_value();
    released.wait_for(10s);
    return 1;
  };
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);

  std::optional<std::int64_t> held;
  std::optional<std::int64_t> waited;
  std::optional<std::int64_t> newcomer_served;
  std::vector<std::size_t> closed;
  Serve([&] {
    std::vector<std::unique_ptr<RawClient>> clients = FillWindow(SocketPath(), kClientLimit);
    RawClient& holder = *clients.back();
    RawClient& longest_idle = *clients[0];
    ASSERT_TRUE(holder.Send(Encode({rurivo::kWmSpMsg, 1, 0, 0, {}})));
    ASSERT_EQ(holding.get_future().wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(longest_idle.Send(Encode({rurivo::kWmSpMsg, 2, 0, 0, {}})));
    RawClient newcomer(SocketPath());
    ASSERT_TRUE(newcomer.Send(Encode({rurivo::kWmSpMsg, 3, 0, 0, {}})));
    release.set_value();
    Bytes reply;
    if (holder.Receive(reply) == RawClient::Got::kPacket && reply.size() == 8) held = reply[0];
    if (longest_idle.Receive(reply) == RawClient::Got::kPacket && reply.size() == 8) waited = reply[0];
    if (newcomer.Receive(reply) == RawClient::Got::kPacket && reply.size() == 8) newcomer_served = reply[0];
    closed = ClosedOnes(clients);
  });
  EXPECT_EQ(held, 1);
  EXPECT_EQ(waited, 2);
  EXPECT_EQ(newcomer_served, 3);
  EXPECT_EQ(closed, std::vector<std::size_t>{1});
}

TEST_F(MessageWindowTest, LibvarnikPosTalksToTheWindow) {
  handler_.respond = [](const WindowRequest& request) -> std::int64_t {
    switch (request.message) {
      case rurivo::kWmCopyData: return 11;
      case rurivo::kWmSpMsg: return 22 + request.lparam;
      case rurivo::kWmCommand: return 33;
      default: return -100;
    }
  };
  ASSERT_EQ(window_.Create(rurivo::kAgentSocketName, *loop_, handler_), WindowStatus::kOk);
  const Bytes card = Text(
      "\x02"
      "B0010ABCDEFGHIJ\x03");
  const Bytes longest(VARNIK_POS_MAX_REQUEST, 'L');

  std::vector<int> codes;
  std::vector<std::int64_t> results;
  Serve([&] {
    codes.push_back(varnik_pos_find_agent());
    std::int64_t result = 0;
    codes.push_back(varnik_pos_copy_data(card.size(), 0, card.data(), card.size(), 5000, &result));
    results.push_back(result);
    codes.push_back(varnik_pos_sp_msg(6, VARNIK_POS_SP_CARD_FRAME, 5000, &result));
    results.push_back(result);
    codes.push_back(varnik_pos_sp_msg(0, VARNIK_POS_SP_ANSWER_TAKEN, 5000, &result));
    results.push_back(result);
    codes.push_back(varnik_pos_command(rurivo::kCmdPortInit, 5000, &result));
    results.push_back(result);
    codes.push_back(varnik_pos_copy_data(longest.size(), 7, longest.data(), longest.size(), 5000, &result));
    results.push_back(result);
  });

  EXPECT_EQ(codes, std::vector<int>(6, VARNIK_POS_OK));
  EXPECT_EQ(results, (std::vector<std::int64_t>{11, 22, 27, 33, 11}));
  ASSERT_EQ(handler_.seen.size(), 5u);  // the finder's probe was handled as nothing
  EXPECT_EQ(handler_.seen[0].wparam, card.size());
  EXPECT_EQ(handler_.seen[0].data, card);
  EXPECT_EQ(handler_.seen[1].wparam, 6u);
  EXPECT_EQ(handler_.seen[1].lparam, rurivo::kSpSendCardFrame);
  EXPECT_EQ(handler_.seen[3].message, rurivo::kWmCommand);
  EXPECT_EQ(handler_.seen[3].wparam, rurivo::kCmdPortInit);
  EXPECT_EQ(handler_.seen[4].dwdata, 7u);
  EXPECT_EQ(handler_.seen[4].data, longest);

  window_.Destroy();
  EXPECT_EQ(varnik_pos_find_agent(), VARNIK_POS_ENOTFOUND);
}

// The window client as any program uses it: by the window's title, for a
// window that is not the agent's as well.
TEST_F(MessageWindowTest, TheWindowClientReachesAWindowByItsTitle) {
  using platform::WindowClientStatus;
  constexpr char kOther[] = "Another-window";
  handler_.respond = [](const WindowRequest& request) -> std::int64_t {
    return request.message == rurivo::kWmCommand ? rurivo::kPacketRefused : 40 + request.lparam;
  };
  ASSERT_EQ(window_.Create(kOther, *loop_, handler_), WindowStatus::kOk);
  const Bytes bytes = Text(
      "\x02"
      "G1\x03");
  const Bytes too_long(rurivo::kMaxRequestBytes + 1, 'x');

  struct Sent {
    const char* name;
    WindowRequest request;
    WindowClientStatus status;
    std::int64_t result;  // 99: none came
  };
  const Sent sent[] = {
      {"copydata",
       {rurivo::kWmCopyData, bytes.size(), 2, 7, bytes.data(), bytes.size()},
       WindowClientStatus::kOk,
       42},
      {"refused_with_its_result",
       {rurivo::kWmCommand, rurivo::kCmdPortInit, 0, 0, nullptr, 0},
       WindowClientStatus::kRefused,
       rurivo::kPacketRefused},
      {"too_long_is_not_sent",
       {rurivo::kWmCopyData, 0, 0, 0, too_long.data(), too_long.size()},
       WindowClientStatus::kTooLong,
       99},
      {"data_missing_is_not_sent",
       {rurivo::kWmCopyData, 0, 0, 0, nullptr, 1},
       WindowClientStatus::kInvalid,
       99},
  };
  std::vector<WindowClientStatus> statuses;
  std::vector<std::int64_t> results;
  std::vector<WindowClientStatus> found;
  Serve([&] {
    found.push_back(platform::FindWindowByTitle(kOther, 1000));
    found.push_back(platform::FindWindowByTitle(kTitle, 1000));  // no such window here
    for (const Sent& c : sent) {
      std::int64_t result = 99;
      statuses.push_back(platform::SendWindowMessage(kOther, c.request, 5000, result));
      results.push_back(result);
    }
  });

  EXPECT_EQ(found, (std::vector<WindowClientStatus>{WindowClientStatus::kOk, WindowClientStatus::kNotFound}));
  ASSERT_EQ(statuses.size(), std::size(sent));
  for (std::size_t i = 0; i < std::size(sent); ++i) {
    SCOPED_TRACE(sent[i].name);
    EXPECT_EQ(statuses[i], sent[i].status);
    EXPECT_EQ(results[i], sent[i].result);
  }
  ASSERT_EQ(handler_.seen.size(), 2u);  // the finder's probe and the unsent ones never arrive
  EXPECT_EQ(handler_.seen[0].wparam, bytes.size());
  EXPECT_EQ(handler_.seen[0].lparam, 2);
  EXPECT_EQ(handler_.seen[0].dwdata, 7u);
  EXPECT_EQ(handler_.seen[0].data, bytes);
  EXPECT_EQ(handler_.seen[1].message, rurivo::kWmCommand);

  window_.Destroy();
  EXPECT_EQ(platform::FindWindowByTitle(kOther, 1000), WindowClientStatus::kNotFound);
}

// A title no window can have is not looked for, and a folder others may
// enter is not trusted to hold the window.
TEST_F(MessageWindowTest, TheWindowClientFindsNothingWhereNoWindowCanBe) {
  using platform::WindowClientStatus;
  // A file that a title with a folder part or "." would lead to.
  testing_support::WriteFile(dir_.File("Varnik"), "not a socket");
  const WindowRequest nothing{rurivo::kWmSpMsg, 0, rurivo::kSpNothing, 0, nullptr, 0};
  const std::string titles[] = {"",          ".",        "..",       "Varnik/..",
                                "../Varnik", "Var\nnik", "\xB9\xD9", std::string(200, 'v')};
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    std::int64_t result = 99;
    EXPECT_EQ(platform::FindWindowByTitle(title, 1000), WindowClientStatus::kNotFound);
    EXPECT_EQ(platform::SendWindowMessage(title, nothing, 1000, result), WindowClientStatus::kNotFound);
    EXPECT_EQ(result, 99);
  }

  ASSERT_EQ(::unlink(dir_.File("Varnik").c_str()), 0);
  ASSERT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kOk);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  std::int64_t result = 99;
  EXPECT_EQ(platform::FindWindowByTitle(kTitle, 1000), WindowClientStatus::kUnsafeFolder);
  EXPECT_EQ(platform::SendWindowMessage(kTitle, nothing, 1000, result), WindowClientStatus::kUnsafeFolder);
  EXPECT_EQ(result, 99);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
  EXPECT_TRUE(handler_.seen.empty());
}

TEST_F(MessageWindowTest, UnusableTitlesAndFoldersAreRefused) {
  struct Case {
    const char* name;
    std::string title;
    int error;
  };
  const Case cases[] = {
      {"empty", "", EINVAL},
      {"folder_part", "a/b", EINVAL},
      {"dot", ".", EINVAL},
      {"dot_dot", "..", EINVAL},
      {"control_character", "Var\nnik", EINVAL},
      {"not_ascii", "\xB9\xD9", EINVAL},
      {"longer_than_a_socket_path", std::string(200, 'v'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_.Create(c.title, *loop_, handler_), WindowStatus::kFailed);
    EXPECT_EQ(window_.last_error(), c.error);
    EXPECT_FALSE(window_.exists());
  }

  // A folder that others may enter could hold anyone's socket.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  EXPECT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kFailed);
  EXPECT_EQ(window_.last_error(), EACCES);
  EXPECT_NE(window_.failure_text().find("mode 0700"), std::string::npos) << window_.failure_text();
  EXPECT_FALSE(Exists(SocketPath()));
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);

  // Another user's folder: refused, and the refusal says whose it is.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir_.path().c_str(), 4321, 4321), 0);
    EXPECT_EQ(window_.Create(kTitle, *loop_, handler_), WindowStatus::kFailed);
    EXPECT_EQ(window_.last_error(), EPERM);
    EXPECT_NE(window_.failure_text().find("user 4321"), std::string::npos) << window_.failure_text();
    ASSERT_EQ(::chown(dir_.path().c_str(), 0, 0), 0);
  }
}

}  // namespace

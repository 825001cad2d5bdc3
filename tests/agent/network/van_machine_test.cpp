// Whole transactions: the real transaction machine fed the terminal's bytes,
// with the real relay and transport talking to vansim, one transaction in
// each mode. The terminal must receive exactly the prompt, the greeting's
// byte, the receipts and replies, and nothing else.
#include <gtest/gtest.h>

#include "engines/pos_reply_reader.h"
#include "engines/terminal_machine.h"
#include "link/receive_queue.h"
#include "net_support.h"
#include "platform/message_queue.h"

namespace {

using net_support::B;
using net_support::Bytes;
using net_support::Cat;
using net_support::Vansim;

// Plays both ends of a transaction: a rig feeds terminal bytes to the machine, and a scripted
// server answers on a loopback connection. Each test writes the server's script first, then
// alternates bursts from the terminal with checks of what was written back. Session state and the
// open connection carry over from one burst to the next, so the order of calls within a test
// matters. Waiting for the server comes last, because its exit code shows whether the whole script
// was played.
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kNak = 0x15;

// At 25 bytes, the reply is past the 20-byte limit below which a first byte is read as a control
// code. Encrypted it is longer still, so a ciphertext that happens to start with NAK or DLE is not
// mistaken for one.
const std::string kReply = "REPLY-FROM-THE-VAN-SERVER";  // 25 bytes
const std::string kSecond = "SECOND-REPLY-FROM-THE-VAN";
const std::string kRepeat = "REPEATED-REPLY-FROM-THE-VAN";
const std::string kTlsGreeting = "Tqrstuvwxyz012345";
const std::string kSeedGreeting = "Eabcdefghijklmnop";

// Members are initialised in declaration order, and the later ones hold references to the earlier
// ones. The net rig, queue, clock and posted queue must therefore stay above the reader and the
// machine.
struct MachineRig {
  MachineRig()
      : reader(net.session, queue, net.terminal, handoff, files, clock, net.notifier),
        machine(net.session, queue, net.terminal, handoff, net.relay, reader, clock, &posted) {}

  // The terminal sends `bytes` in one burst; returns what it received back.
  Bytes Terminal(const Bytes& bytes) {
    queue.PutAll(bytes.data(), static_cast<int>(bytes.size()));
    machine.OnTerminalData();
    // The machine posts to this queue when it wants to be called again, and the loop stands in for
    // the window's message loop. Only the arrival of a message counts; its contents are not looked
    // at.
    platform::WindowMessage m;
    while (posted.Take(m)) machine.OnTerminalData();
    return net.TakeWritten();
  }
  // Modes N, E and S name a destination, closed by LF. For another mode byte just CR and the byte
  // are sent, and the server's port has to come from the stored settings.
  Bytes Open(std::uint8_t mode, const Vansim& server) {
    Bytes b = {kCr, mode};
    if (mode == 'N' || mode == 'E' || mode == 'S') {
      b = Cat({b, B(net_support::LoopbackDestination(server.port())), {kLf}});
    }
    return Terminal(b);
  }

  net_support::RelayRig net;
  varnik::CReceiveQueue queue;
  engine_fakes::RecordingHandoff handoff{net.events};
  engine_fakes::RecordingFiles files{net.events};
  testing_support::FakeClock clock;
  platform::PostedMessageQueue posted;
  varnik::PosReplyReader reader;
  varnik::TerminalMachine machine;
};

// The two bytes after ETX belong to the message, which is complete only with the second. The
// script text below spells the same bytes for vansim, so the two must change together.
const Bytes kMessage = {kStx, 'A', 'B', '1', '2', kEtx, 'x', 'y'};
const char kMessageSteps[] = "02 \"AB12\" 03 \"xy\"";

TEST(Transaction, PlainModeRunsUntilTheServerEndsIt) {
  Vansim server("accept N; greet \"HELLO\"; expect " + std::string(kMessageSteps) + "; reply \"" + kReply +
                "\"; expect 02 \"CD\" 03 \"xy\"; send 10 \"xy\"; expect-close");
  MachineRig rig;
  EXPECT_EQ(rig.Open('N', server), Cat({B("DESTINATION:"), B("HELLO")}));
  EXPECT_EQ(rig.net.session.machine().term_state(), varnik::TS_WAIT_STX);
  EXPECT_EQ(rig.Terminal(kMessage), B(kReply));
  // No acknowledgement in mode "N": the next message follows at once.
  EXPECT_EQ(rig.net.session.machine().van_connected(), 1);
  EXPECT_EQ(rig.Terminal({kStx, 'C', 'D', kEtx, 'x', 'y'}), Bytes({kDle, 'x', 'y'}));
  EXPECT_EQ(rig.net.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_FALSE(rig.net.transport.IsOpen());
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Transaction, SeedModeThreeNaksThenTheFourthEndsIt) {
  std::string repeats;
  for (int i = 0; i < 3; ++i) repeats += "; expect-text 15; reply \"" + kRepeat + "\"";
  Vansim server("accept E; greet \"" + kSeedGreeting + "\"; expect 02 \"0010abcdefg\" 03 \"xy\"; reply \"" +
                kReply + "\"" + repeats + "; expect-close");
  MachineRig rig;
  EXPECT_EQ(rig.Open('E', server), Cat({B("DESTINATION:"), B("E")}));
  // The first message after the connection is counted by its length.
  const Bytes counted = Cat({{kStx}, B("0010abcdefg"), {kEtx, 'x', 'y'}});
  EXPECT_EQ(rig.Terminal(counted), Cat({{kAck}, B(kReply)}));
  EXPECT_EQ(rig.net.session.machine().term_state(), varnik::TS_WAIT_ACK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rig.Terminal({kNak}), B(kRepeat)) << "NAK " << i + 1;
    EXPECT_TRUE(rig.net.transport.IsOpen());
  }
  EXPECT_EQ(rig.Terminal({kNak}), Bytes{});
  EXPECT_FALSE(rig.net.transport.IsOpen());
  EXPECT_EQ(rig.net.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Transaction, TlsModeEndsWithTheAck) {
  Vansim server("accept TLS; greet \"" + kTlsGreeting + "\"; expect " + kMessageSteps + "; reply \"" +
                kReply + "\"; expect-text 06; send \"BYE\"; expect-close");
  MachineRig rig;
  EXPECT_EQ(rig.Open('S', server), Cat({B("DESTINATION:"), B("T")}));
  EXPECT_EQ(rig.Terminal(kMessage), B(kReply));
  EXPECT_EQ(rig.Terminal({kAck}), B("BYE"));
  EXPECT_FALSE(rig.net.transport.IsOpen());
  EXPECT_EQ(rig.net.session.machine().term_state(), varnik::TS_IDLE);
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Transaction, AckAsTheModeGoesToTheConfiguredServer) {
  Vansim server("accept TLS; greet \"" + kTlsGreeting + "\"; expect " + kMessageSteps + "; reply \"" +
                kReply + "\"; expect-text 15; reply \"" + kRepeat +
                "\"; expect 02 \"AB12\" 03 \"xy\"; reply \"" + kSecond +
                "\"; expect-text 06; send \"BYE\"; expect-close");
  MachineRig rig;
  rig.net.store.Configure("127.0.0.1", server.port());
  EXPECT_EQ(rig.Open(kAck, server), Cat({B("DESTINATION:"), B("T")}));
  EXPECT_EQ(rig.net.store.loads, 1);
  EXPECT_EQ(rig.net.session.machine().van_mode(), kAck);
  EXPECT_EQ(rig.Terminal(kMessage), B(kReply));
  EXPECT_EQ(rig.Terminal({kNak}), B(kRepeat));
  // The terminal sends its next message in the same connection.
  EXPECT_EQ(rig.Terminal(kMessage), B(kSecond));
  EXPECT_EQ(rig.Terminal({kAck}), B("BYE"));
  EXPECT_FALSE(rig.net.transport.IsOpen());
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

TEST(Transaction, AbandonedByTheTerminalClosesTheConnection) {
  Vansim server("accept TLS; greet \"" + kTlsGreeting +
                "\"; expect-close; accept N; greet \"HELLO\"; expect-close");
  MachineRig rig;
  EXPECT_EQ(rig.Open('S', server), Cat({B("DESTINATION:"), B("T")}));
  // A CR in the middle of a message: the transaction starts over.
  EXPECT_EQ(rig.Terminal({kStx, 'A', kCr}), B("DESTINATION:"));
  EXPECT_FALSE(rig.net.transport.IsOpen());
  EXPECT_EQ(rig.Open('N', server), Cat({B("DESTINATION:"), B("HELLO")}));
  EXPECT_EQ(rig.Terminal({kDle}), Bytes{});
  EXPECT_FALSE(rig.net.transport.IsOpen());
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

}  // namespace

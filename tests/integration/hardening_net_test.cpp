// The whole agent against unkind VAN servers and lines: a greeting that
// comes a byte at a time, a server whose connection queue is full, a
// request to end the agent while it waits for the server, a server known by
// its name only, and a line that overflows the receive queue at line speed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "agent_fixture.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

const char kPrompt[] = "expect \"DESTINATION:\"\n";

class SlowVan : public AgentSystem {
 protected:
  void SetUp() override {
    AgentSystem::SetUp();
    MakeCertificates();
  }

  static std::string Destination(char mode, int port) {
    char text[32];
    std::snprintf(text, sizeof text, "%c127000000001%05d\\n", mode, port);
    return text;
  }
  static std::string Dial(char mode, int port) {
    return std::string("send 0D\n") + kPrompt + "send \"" + Destination(mode, port) + "\"\n";
  }

  // The terminal on COM3 and the agent; the terminal's script starts after
  // the probe.
  Process& StartSystem(const std::string& terminal_script) {
    const std::string line = dir_.File("ttyCOM3");
    WriteRegistry({{3, line}});
    WriteSettings(3, "127.0.0.1", 0);
    Process& terminal =
        StartTerminal(line, "answer-probe \"@\"\nsleep 300\ntimeout 25000\n" + terminal_script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    return terminal;
  }
};

// Seventeen greeting bytes a second apart: each within the ten seconds of a
// wait, the whole after sixteen. The agent gives up at ten and serves the
// terminal's next transaction.
TEST_F(SlowVan, GreetingDrippedPastItsLimitIsGivenUp) {
  Process* slow = nullptr;
  const int slow_port = StartVan("accept E\ndrip 1000 \"1\" \"KKKKKKKKKKKKKKKK\"\n", &slow);
  Process* good = nullptr;
  const int good_port = StartVan("accept E\ngreet \"2\" \"KKKKKKKKKKKKKKKK\"\nexpect-close\n", &good);
  Process& terminal =
      StartSystem(Dial('E', slow_port) + "expect-silence 11500\n" + Dial('E', good_port) + "expect \"2\"\n");
  EXPECT_EQ(terminal.Wait(40s), 0) << terminal.Stdout() << terminal.Stderr();
  slow->Wait(10s);
  EXPECT_EQ(slow->Stdout().find("dripped 17 bytes"), std::string::npos)
      << "the whole greeting was waited for:\n"
      << slow->Stdout();
  good->Stop();
}

// A server that takes no more connections (its queue is full) leaves a
// connect unanswered for minutes; the agent gives up after ten seconds.
TEST_F(SlowVan, ConnectToAFullQueueIsGivenUpAfterTenSeconds) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // Its one place taken, never accepted.
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Process* good = nullptr;
  const int good_port = StartVan("accept N\ngreet \"HELLO\"\nexpect-close\n", &good);
  Process& terminal = StartSystem(Dial('N', ntohs(address.sin_port)) + "expect-silence 10500\n" +
                                  Dial('N', good_port) + "expect \"HELLO\"\n");
  EXPECT_EQ(terminal.Wait(40s), 0) << terminal.Stdout() << terminal.Stderr();
  good->Stop();
  ::close(filler);
  ::close(listener);
}

// SIGTERM while the agent waits for the server's reply (twenty seconds):
// the agent ends at once, not when the wait is over.
TEST_F(SlowVan, TerminationDuringAVanReadEndsTheAgentAtOnce) {
  Process* van = nullptr;
  const int port = StartVan("accept TLS\ngreet \"G\" \"0123456789ABCDEF\"\nexpect\nstall 40\n", &van);
  StartSystem(Dial('S', port) + "expect \"G\"\nsend \"\\x02M\\x03..\"\nexpect-silence 30000\n");
  ASSERT_TRUE(van->WaitForOutput("message plain", 20s)) << van->Stdout();
  std::this_thread::sleep_for(500ms);  // the agent is in its read by now
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(agent_->pid(), SIGTERM), 0);
  const auto status = agent_->Wait(5s);
  ASSERT_TRUE(status.has_value()) << "the agent still waits for the server";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  van->Stop();
}

// "Varnik.ini" names the server, whose certificate holds only its name:
// the transaction goes through, and the handshake named the server.
TEST_F(SlowVan, ServerNamedInVarnikIniIsReached) {
  testing_support::WriteFile(Install("Varnik.ini"), "[VAN]\r\nServerName=van.invalid\r\n");
  Process* van = nullptr;
  const int port =
      StartVan("accept TLS cert=" + Install("noip-server.pem") + " key=" + Install("noip-server.key") +
                   "\n"
                   "greet \"G\" \"0123456789ABCDEF\"\n"
                   "expect \"\\x02ABx\\x03yz\"\n"
                   "reply \"\\x02REPLY\\x03\"\n"
                   "expect-text-end ACK\n"
                   "send \"BYE\"\n"
                   "expect-close\n",
               &van);
  Process& terminal = StartSystem(Dial('S', port) +
                                  "expect \"G\"\nsend 02 41 42 78 03 79 7A\n"
                                  "expect \"\\x02REPLY\\x03\"\nsend 06\nexpect \"BYE\"\n");
  EXPECT_EQ(terminal.Wait(30s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(van->Wait(30s), 0) << van->Stdout() << van->Stderr();
  EXPECT_NE(van->Stdout().find("tls up, sni van.invalid"), std::string::npos) << van->Stdout();
}

// The terminal keeps sending while the agent's main thread waits for a
// silent server: the receive queue overflows at every read of the line.
// Standard error and the day's log each get one line for it, not one per
// read.
TEST_F(SlowVan, QueueOverflowAtLineSpeedIsLoggedOnce) {
  Process* van = nullptr;
  const int port = StartVan("accept E\nstall 30\n", &van);
  std::string flood;
  for (int i = 0; i < 40; ++i) flood += "send \"" + std::string(3000, 'x') + "\"\nsleep 50\n";
  Process& terminal = StartSystem(Dial('E', port) + "sleep 500\n" + flood);
  // Forty writes of 3000 bytes into a queue of 8 KB: all but the first few
  // reads overflow it before the terminal is done.
  EXPECT_EQ(terminal.Wait(40s), 0) << terminal.Stdout() << terminal.Stderr();
  const auto day_log = [this] {
    std::string log;
    std::error_code none;  // the folder is made with the first line
    for (const auto& entry : std::filesystem::directory_iterator(Install("log"), none)) {
      log += testing_support::ReadFile(entry.path().string());
    }
    return log;
  };
  // The first overflow is written at once, on the watch thread.
  EXPECT_TRUE(agent_->WaitForOutput("m_QueueRead FULL!", 10s)) << agent_->Stderr();
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return day_log().find("m_QueueRead FULL!") != std::string::npos; }, 10s));
  van->Stop();
  agent_->Stop();
  const std::string err = agent_->Stderr();
  std::size_t on_stderr = 0;
  for (std::size_t at = err.find("m_QueueRead FULL!"); at != std::string::npos;
       at = err.find("m_QueueRead FULL!", at + 1)) {
    ++on_stderr;
  }
  EXPECT_EQ(on_stderr, 1u) << err;
  const std::string log = day_log();
  std::size_t in_log = 0;
  for (std::size_t at = log.find("m_QueueRead FULL!"); at != std::string::npos;
       at = log.find("m_QueueRead FULL!", at + 1)) {
    ++in_log;
  }
  EXPECT_EQ(in_log, 1u) << log;
}

}  // namespace
}  // namespace integration

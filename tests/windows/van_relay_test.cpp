// The Windows agent as the terminal's gateway: the terminal dials through
// Varnik.exe to the Linux vansim, over TLS (OpenSSL built for Windows,
// verifying the server) and over plain Winsock TCP, with SEED.
#include <cstdio>
#include <cstdlib>

#include "wine_system.h"

namespace wine_tests {
namespace {

class VanRelay : public WineSystem {
 protected:
  void SetUp() override {
    WineSystem::SetUp();
    if (HasFatalFailure()) return;
    const RunResult made = RunLinux(
        {"/bin/bash", Environment("RURIVO_SOURCE_DIR") + "/tools/vansim/make-test-certs", Install()});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  RunResult RunLinux(const std::vector<std::string>& argv) {
    Process p;
    RunResult result;
    if (!p.Start(argv, Env(), logs_, "linux")) return result;
    result.status = p.Wait(60s).value_or(-1);
    result.out = p.Stdout();
    result.err = p.Stderr();
    return result;
  }

  int StartVan(const std::string& script, Process** van) {
    const std::string file = work_ + "/vansim-script.txt";
    WriteFile(file, script);
    Process& p = StartLinux(
        {LinuxTool("tools/vansim/vansim"), "--port", "0", "--timeout", "100", "--cert", Install("server.pem"),
         "--key", Install("server.key"), "--ca", Install("ca.pem"), "--script", file},
        "vansim");
    int port = 0;
    if (p.WaitForOutput("vansim: port ", 10s)) {
      const std::string out = p.Stdout();
      port = std::atoi(out.c_str() + out.find("vansim: port ") + 13);
    }
    *van = &p;
    return port;
  }

  static std::string Destination(char mode, int port) {
    char text[32];
    std::snprintf(text, sizeof text, "%c127000000001%05d\\n", mode, port);
    return text;
  }

  Process& StartSystem(const std::string& terminal_script) {
    WriteSettings(3);
    // The agent drops what follows the probe's answer until it has taken
    // the answer in: the terminal waits well past that (a busy machine under
    // Wine can take some hundred milliseconds) before it dials.
    Process& terminal =
        StartTerminal(3, "answer-probe \"@\"\nsleep 1500\ntimeout 25000\nsend 0D\nexpect \"DESTINATION:\"\n" +
                             terminal_script);
    StartAgent();
    EXPECT_TRUE(agent_->running()) << agent_->Stderr();
    return terminal;
  }

  void ExpectBothDone(Process& terminal, Process* van) {
    EXPECT_EQ(terminal.Wait(40s), 0) << terminal.Stdout() << terminal.Stderr();
    EXPECT_EQ(van->Wait(40s), 0) << van->Stdout() << van->Stderr();
  }
};

TEST_P(VanRelay, ModeSOverVerifiedTlsWithSeed) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept TLS\n"
      "greet \"G\" \"0123456789ABCDEF\"\n"
      "expect \"\\x02ABx\\x03yz\"\n"
      "reply \"\\x02REPLY\\x03\"\n"
      "expect-text-end ACK\n"
      "send \"BYE\"\n"
      "expect-close\n",
      &van);
  ASSERT_GT(port, 0);
  Process& terminal = StartSystem("send \"" + Destination('S', port) +
                                  "\"\nexpect \"G\"\nsend 02 41 42 78 03 79 7A\n"
                                  "expect \"\\x02REPLY\\x03\"\nsend 06\nexpect \"BYE\"\n");
  ExpectBothDone(terminal, van);
}

TEST_P(VanRelay, ModeEOverPlainTcpWithItsLengthPrefixAndReceipt) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept E\n"
      "greet \"1\" \"KKKKKKKKKKKKKKKK\"\n"
      "expect \"\\x020010abcdefg\\x03xy\"\n"
      "reply \"\\x02OK\\x03\"\n"
      "expect-text-end ACK\n"
      "send \"END\"\n"
      "expect-close\n",
      &van);
  ASSERT_GT(port, 0);
  Process& terminal = StartSystem("send \"" + Destination('E', port) +
                                  "\"\nexpect \"1\"\nsend \"\\x020010abcdefg\\x03xy\"\n"
                                  "expect 06\nexpect \"\\x02OK\\x03\"\nsend 06\nexpect \"END\"\n");
  ExpectBothDone(terminal, van);
}

TEST_P(VanRelay, ModeNInTheClearUntilTheServerEndsWithDle) {
  Process* van = nullptr;
  const int port = StartVan(
      "accept N\n"
      "greet \"HELLO\"\n"
      "expect \"\\x02NX\\x03ab\"\n"
      "reply \"\\x02R1\\x03\"\n"
      "expect \"\\x02NY\\x03cd\"\n"
      "send DLE \"xy\"\n"
      "expect-close\n",
      &van);
  ASSERT_GT(port, 0);
  Process& terminal = StartSystem("send \"" + Destination('N', port) +
                                  "\"\nexpect \"HELLO\"\nsend \"\\x02NX\\x03ab\"\n"
                                  "expect \"\\x02R1\\x03\"\nsend \"\\x02NY\\x03cd\"\nexpect 10 78 79\n");
  ExpectBothDone(terminal, van);
}

TEST_P(VanRelay, ServerOfAnotherCaIsRefusedAndNothingIsSent) {
  Process* van = nullptr;
  const std::string file = work_ + "/vansim-script.txt";
  WriteFile(file, "accept TLS\nexpect-close\n");
  Process& p = StartLinux({LinuxTool("tools/vansim/vansim"), "--port", "0", "--timeout", "60", "--cert",
                           Install("other-server.pem"), "--key", Install("other-server.key"), "--ca",
                           Install("ca.pem"), "--script", file},
                          "vansim-other");
  ASSERT_TRUE(p.WaitForOutput("vansim: port ", 10s));
  const std::string out = p.Stdout();
  const int port = std::atoi(out.c_str() + out.find("vansim: port ") + 13);
  van = &p;
  // The terminal hears nothing back after its destination: no greeting.
  Process& terminal = StartSystem("send \"" + Destination('S', port) + "\"\nexpect-silence 3000\n");
  EXPECT_EQ(terminal.Wait(40s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_TRUE(agent_->running()) << "a refused server leaves the agent serving";
  van->Kill();
}

INSTANTIATE_TEST_SUITE_P(Windows, VanRelay, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests

#include "terminal_scenarios.h"

namespace scenarios {
namespace {

// The POS requests, as varnik-pos takes escaped text.
const char kCardRequest[] = "\\x02B0010ABCDEFGHIJ\\x03";
const char kSignRequest[] = "\\x02XS0001\\x03";

// The terminal asks the agent for the destination prompt ...
const char kPrompt[] = "send 0D\nexpect \"DESTINATION:\"\n";

// ... and names 127.0.0.1 and the server's port in the given mode.
std::string Dial(char mode) {
  return std::string(kPrompt) + "send \"" + mode + "127000000001" + kPort + "\\n\"\n";
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

}  // namespace

const std::vector<PosCase>& PosCases() {
  static const std::vector<PosCase> cases = [] {
    std::vector<PosCase> all;
    {
      PosCase c;
      c.name = "CardRequestComesBackThroughAreasKeysAndFile";
      c.terminal = "expect-frame\nsend 06\nframe \"1234\"\nexpect 06\n";
      c.pos = {{{"--format", "plain", "--wait", "20", kCardRequest}, 0, "1234\n"}};
      // The request with its LRC went out whole.
      c.terminal_saw = "02 42 30 30 31 30 41 42 43 44 45 46 47 48 49 4A 03 4B";
      c.status = {{"AppStatus", "1"}, {"CardStatus", "1"}};
      c.files = {{"CardData.txt", "1234"}};
      // varnik-pos acknowledged the answer: the flag is "0" again, the
      // answer stays.
      c.flag = '0';
      c.answer = "1234";
      all.push_back(c);
    }
    {
      // The terminal missed the ACK of its answer and sends it again while
      // the next request waits: the copy is acknowledged again, and the
      // next request gets its own answer, not the copy.
      PosCase c;
      c.name = "AnswerSentAgainIsNotTheNextRequestsAnswer";
      c.terminal =
          "expect-frame\nsend 06\nframe \"1234\"\nexpect 06\n"
          "timeout 20000\nexpect-frame\nframe \"1234\"\nexpect 06\nsend 06\nframe \"5678\"\nexpect 06\n";
      c.pos = {{{"--format", "plain", "--wait", "20", kCardRequest}, 0, "1234\n"},
               {{"--format", "plain", "--wait", "20", kCardRequest}, 0, "5678\n"}};
      c.status = {{"AppStatus", "1"}, {"CardStatus", "1"}};
      c.files = {{"CardData.txt", "5678"}};
      c.answer = "5678";
      all.push_back(c);
    }
    {
      PosCase c;
      c.name = "SignatureRequestWritesSignData";
      c.terminal = "expect-frame\nsend 06\nframe \"SIGN\\x1c77\"\nexpect 06\n";
      c.pos = {{{"--format", "hex", "--wait", "20", kSignRequest}, 0, std::nullopt}};
      c.status = {{"AppStatus", "1"}, {"SignStatus", "1"}};
      c.files = {{"SignData.txt",
                  "SIGN\x1c"
                  "77"}};
      all.push_back(c);
    }
    {
      PosCase c;
      c.name = "RefusalSetsTheKindsStatusKey";
      c.terminal = "expect-frame\nsend 04\n";
      // No answer comes: varnik-pos sees the key's "2" and says so at once.
      c.pos = {{{"--wait", "20", kSignRequest}, 10, std::nullopt}};
      c.status = {{"AppStatus", "0"}, {"SignStatus", "2"}};
      all.push_back(c);
    }
    {
      PosCase c;
      c.name = "WrongLrcDropsTheResultWithoutAck";
      // varnik-pos gives up after its 2 s and cancels the request (EOT).
      c.terminal = "expect-frame\nsend 06\nbadframe \"1234\"\nexpect 04\n";
      c.pos = {{{"--wait", "2", kCardRequest}, 4, std::nullopt}};
      c.absent = {"CardData.txt"};
      c.flag = '2';
      all.push_back(c);
    }
    {
      PosCase c;
      c.name = "CancelSendsEotAndMarksEveryKey";
      c.terminal = "expect-frame\nexpect 04\n";
      c.pos = {{{"--wait", "0", kCardRequest}, 0, std::nullopt}, {{"--sp", "4"}, 0, std::nullopt}};
      c.status = {{"AppStatus", "2"}, {"CardStatus", "2"}, {"SignStatus", "2"}};
      all.push_back(c);
    }
    {
      PosCase c;
      c.name = "PrintJobSendsThePrintFileAsItIs";
      c.given = {{"printdata.txt", "PRINT\x1cME"}};
      c.terminal = "expect \"PRINT\\x1cME\\x00\\x00\"\nsend 06\n";
      c.pos = {{{"--sp", "2", "--wparam", "10"}, 0, std::nullopt}};
      all.push_back(c);
    }
    return all;
  }();
  return cases;
}

const std::vector<VanCase>& VanCases() {
  static const std::vector<VanCase> cases = [] {
    std::vector<VanCase> all;
    {
      VanCase c;
      c.name = "ModeSOverTlsWithSeed";
      c.van =
          "accept TLS\n"
          "greet \"G\" \"0123456789ABCDEF\"\n"
          "expect \"\\x02ABx\\x03yz\"\n"
          "reply \"\\x02REPLY\\x03\"\n"
          "expect-text-end ACK\n"
          "send \"BYE\"\n"
          "expect-close\n";
      c.terminal = Dial('S') +
                   "expect \"G\"\nsend 02 41 42 78 03 79 7A\n"
                   "expect \"\\x02REPLY\\x03\"\nsend 06\nexpect \"BYE\"\n";
      all.push_back(c);
    }
    {
      // Over plain TCP; the first message is counted: its digits give the
      // ETX's place.
      VanCase c;
      c.name = "ModeEWithItsLengthPrefixAndReceipt";
      c.van =
          "accept E\n"
          "greet \"1\" \"KKKKKKKKKKKKKKKK\"\n"
          "expect \"\\x020010abcdefg\\x03xy\"\n"
          "reply \"\\x02OK\\x03\"\n"
          "expect-text-end ACK\n"
          "send \"END\"\n"
          "expect-close\n";
      c.terminal = Dial('E') +
                   "expect \"1\"\nsend \"\\x020010abcdefg\\x03xy\"\n"
                   "expect 06\nexpect \"\\x02OK\\x03\"\nsend 06\nexpect \"END\"\n";
      all.push_back(c);
    }
    {
      VanCase c;
      c.name = "ModeNInTheClearUntilTheServerEndsWithDle";
      c.van =
          "accept N\n"
          "greet \"HELLO\"\n"
          "expect \"\\x02NX\\x03ab\"\n"
          "reply \"\\x02R1\\x03\"\n"
          "expect \"\\x02NY\\x03cd\"\n"
          "send DLE \"xy\"\n"
          "expect-close\n";
      c.terminal = Dial('N') +
                   "expect \"HELLO\"\nsend \"\\x02NX\\x03ab\"\n"
                   "expect \"\\x02R1\\x03\"\nsend \"\\x02NY\\x03cd\"\nexpect 10 78 79\n";
      all.push_back(c);
    }
    {
      // Any mode byte other than E, N, S and P dials the configured server.
      VanCase c;
      c.name = "ConfiguredServerWithThreeNaksAndTheFourthEnding";
      c.van =
          "accept TLS\n"
          "greet \"Q\" \"0123456789abcdef\"\n"
          "expect \"\\x02MSG\\x03..\"\n"
          "reply \"\\x02R\\x03\"\n" +
          Repeated("expect-text-end NAK\nreply \"\\x02R\\x03\"\n", 3) + "expect-close\n";
      c.terminal = std::string(kPrompt) + "send \"0\"\nexpect \"Q\"\nsend \"\\x02MSG\\x03..\"\n" +
                   "expect \"\\x02R\\x03\"\n" + Repeated("send 15\nexpect \"\\x02R\\x03\"\n", 3) +
                   "send 15\nexpect-silence 500\n";
      c.configured_server = true;
      all.push_back(c);
    }
    {
      // A server of another CA, and one of the right CA whose certificate
      // does not name 127.0.0.1: the terminal hears nothing back after its
      // destination (no greeting), and then is prompted again.
      VanCase c;
      c.name = "ServerOfAnotherCaIsRefusedBeforeAnythingIsSent";
      c.van = std::string("accept TLS cert=") + kInstall + "/other-server.pem key=" + kInstall +
              "/other-server.key handshake=fail\n" + "accept TLS cert=" + kInstall +
              "/noip-server.pem key=" + kInstall + "/noip-server.key handshake=fail\n";
      c.terminal = Dial('S') + "expect-silence 3000\n" + Dial('S') + "expect-silence 3000\n" + kPrompt;
      c.van_never_shows = "message";
      c.under_wine = false;
      all.push_back(c);
    }
    {
      // The server of another CA alone, and nothing more from the terminal.
      VanCase c;
      c.name = "ServerOfAnotherCaIsRefusedAndNothingIsSent";
      c.van = std::string("accept TLS cert=") + kInstall + "/other-server.pem key=" + kInstall +
              "/other-server.key handshake=fail\n";
      c.terminal = Dial('S') + "expect-silence 3000\n";
      c.van_never_shows = "message";
      all.push_back(c);
    }
    return all;
  }();
  return cases;
}

const std::vector<ProbeCase>& ProbeCases() {
  // The report: 83 bytes with the CAT-ID and the tag.
  const std::vector<std::string> report = {"report 1: 83 bytes from 127.0.0.1", "CAT0000001",
                                           "LPC32_S_061031"};
  static const std::vector<ProbeCase> cases = [&report] {
    std::vector<ProbeCase> all;
    {
      // Each silent port is given 2 seconds; the terminal answers the first
      // time, and again after "Port Init".
      ProbeCase c;
      c.name = "TerminalOnCom4BehindThreeSilentPortsIsFoundSavedAndReported";
      for (int com = 1; com <= 3; ++com) {
        c.terminals.push_back({com, "timeout 60000\nanswer-probe none\nanswer-probe none\n", false});
      }
      c.terminals.push_back({4, "timeout 60000\nanswer-probe \"@OK\"\nanswer-probe \"@\"\n", true});
      c.configured_port = 2;
      c.silent_seconds = 6;
      c.saved_port = "04";
      c.port_init = true;
      c.report_shows = report;
      c.under_wine = false;
      all.push_back(c);
    }
    {
      // COM1 opens and never answers; COM2 is not there.
      ProbeCase c;
      c.name = "TerminalOnCom3BehindASilentCom1IsFoundSavedAndReported";
      c.terminals = {{1, "timeout 60000\nanswer-probe none\n", true},
                     {3, "timeout 60000\nanswer-probe \"@OK\"\n", true}};
      c.configured_port = 7;
      c.silent_seconds = 2;
      c.saved_port = "03";
      c.report_shows = report;
      all.push_back(c);
    }
    return all;
  }();
  return cases;
}

std::string StatusFile(const std::vector<StatusKey>& keys) {
  std::string text = "[LUMOCHK]\r\n";
  for (const StatusKey& k : keys) text += k.key + "=" + k.value + "\r\n";
  return text;
}

std::string VanScript(const VanCase& scenario, const std::string& install) {
  return Replaced(scenario.van, kInstall, install);
}

std::string TerminalScript(const VanCase& scenario, int port) {
  std::string digits = std::to_string(port);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return Replaced(scenario.terminal, kPort, digits);
}

void PrintTo(const PosCase& scenario, std::ostream* out) { *out << scenario.name; }
void PrintTo(const VanCase& scenario, std::ostream* out) { *out << scenario.name; }
void PrintTo(const ProbeCase& scenario, std::ostream* out) { *out << scenario.name; }

}  // namespace scenarios

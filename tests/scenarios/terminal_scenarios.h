// The terminal and VAN scenarios that the Linux integration tests and the
// Wine tests both run, each written once as data: what the simulated
// terminal and the simulated VAN server do, what the POS side asks, and what
// the agent must leave behind. Each suite runs them through its own fixture
// (tests/integration/agent_fixture.*, tests/windows/wine_system.*).
//
// Only the standard library here: the Wine tests are a project of their own.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace scenarios {

// A file of the install folder and its bytes.
struct FileBytes {
  std::string name;
  std::string bytes;
};

// A value of the status file's [LUMOCHK] section.
struct StatusKey {
  std::string key;
  std::string value;
};

// One run of varnik-pos and what it must give.
struct PosCall {
  std::vector<std::string> args;
  int status = 0;
  std::optional<std::string> out;  // its whole standard output, when checked
};

// A POS request the terminal answers (or refuses, or never finishes).
struct PosCase {
  std::string name;
  std::vector<FileBytes> given;  // written into the install folder first
  std::string terminal;          // the terminal's steps after it has answered the probe
  std::vector<PosCall> pos;      // run one after another
  // Bytes the terminal's trace shows it received, as termsim writes them.
  std::string terminal_saw;
  // The whole status file, its keys in their order (none: not checked).
  std::vector<StatusKey> status;
  std::vector<FileBytes> files;     // result files with their bytes
  std::vector<std::string> absent;  // files that must not be there
  // The flag area's digit at the end ('\0': not checked), and the answer
  // area's text (nothing: not checked).
  char flag = '\0';
  std::optional<std::string> answer;
};

// The terminal dials through the agent to a VAN server.
struct VanCase {
  std::string name;
  // vansim's script; kInstall stands for the install folder.
  std::string van;
  // The terminal's steps after the probe; kPort stands for the server's
  // port as the destination writes it (five digits).
  std::string terminal;
  // The settings record names the server (dialled by a mode byte that is
  // none of E, N, S and P); otherwise it names none.
  bool configured_server = false;
  // A text the server's trace must not show (empty: not checked).
  std::string van_never_shows;
  // Run by the Wine suite too. Not yet for a terminal that dials again
  // after a refused server: under Wine the agent often does not prompt
  // again within the terminal's wait.
  bool under_wine = true;
};

// A simulated terminal on a COM port while the agent looks for its terminal.
struct ProbeTerminal {
  int com = 0;
  std::string script;
  // Its script is done by the end of the test (else it still waits then).
  bool ends = true;
};

// The agent finds its terminal by itself and reports to the NMS server.
struct ProbeCase {
  std::string name;
  std::vector<ProbeTerminal> terminals;  // the other ports are not there
  int configured_port = 0;               // the settings record's port
  int silent_seconds = 0;                // the probe takes at least this long
  std::string saved_port;                // the settings record's first digits afterwards
  // "Port Init" after the first report closes the port, stops the reporter
  // and probes again; the new reporter's first report leaves at once.
  bool port_init = false;
  std::vector<std::string> report_shows;  // texts of the NMS server's trace
  // Run by the Wine suite too. Not yet for three silent ports in a row:
  // under Wine the agent stops after the first one's 2 seconds and its
  // window never appears.
  bool under_wine = true;

  int Reports() const { return port_init ? 2 : 1; }
};

inline constexpr const char kInstall[] = "%INSTALL%";
inline constexpr const char kPort[] = "%PORT%";

const std::vector<PosCase>& PosCases();
const std::vector<VanCase>& VanCases();
const std::vector<ProbeCase>& ProbeCases();

// The status file as the agent writes it: CR LF lines.
std::string StatusFile(const std::vector<StatusKey>& keys);
// The case's scripts with the install folder and the server's port put in.
std::string VanScript(const VanCase& scenario, const std::string& install);
std::string TerminalScript(const VanCase& scenario, int port);

// A case's name as its test's name (from GoogleTest's TestParamInfo).
template <typename Info>
std::string CaseName(const Info& info) {
  return info.param.name;
}

// For GoogleTest's messages.
void PrintTo(const PosCase& scenario, std::ostream* out);
void PrintTo(const VanCase& scenario, std::ostream* out);
void PrintTo(const ProbeCase& scenario, std::ostream* out);

}  // namespace scenarios

// The checks, in the order they are printed. Each is a small function over
// the probe, so that each outcome is table-tested with a fake.
#pragma once

#include <string>
#include <vector>

#include "doctor/core/probe.h"
#include "doctor/core/report.h"
#include "stores/settings_store.h"

namespace doctor {

// The agent's own limit for a connection to the VAN server.
inline constexpr int kVanConnectMilliseconds = 10000;
// Certificates that end sooner than this are a WARN.
inline constexpr int kCertificateWarnDays = 30;
// Below these the log and the result files soon cannot be written.
inline constexpr std::uint64_t kFreeSpaceFailBytes = 1024ULL * 1024;
inline constexpr std::uint64_t kFreeSpaceWarnBytes = 50ULL * 1024 * 1024;

// The ports looked at for the terminal: COM1 to COM10 (the agent probes
// COM1 to COM9; a terminal on COM10 is found only as the configured port).
inline constexpr int kFirstSweptPort = 1;
inline constexpr int kLastSweptPort = 10;
// The agent finds the terminal by its probe on these.
inline constexpr int kLastAgentProbedPort = 9;
// tarvox-host's port unless it is started with another (--port).
inline constexpr int kControlHostPort = 27949;
// How much of the end of today's log is read for the terminal's lines.
inline constexpr std::size_t kLogTailBytes = 64 * 1024;
// The log lines the agent writes about the terminal.
inline constexpr char kLogProbeAnswered[] = ": the terminal answered the probe";
inline constexpr char kLogLineGone[] = ": the terminal's line is gone";
inline constexpr char kLogLineBack[] = ": the terminal's line is back";

// The registry's HomeDir value; `home` gets it (CP949) when it was found.
CheckLine CheckRegistry(IProbe& probe, std::string& home);
// A folder that must exist and be writable by this user ("install.folder",
// "install.log").
CheckLine CheckFolder(IProbe& probe, const std::string& name, const std::string& folder);
CheckLine CheckFreeSpace(IProbe& probe, const std::string& folder);
// lumocfg.ini present, a regular file, and sound as the agent checks it;
// `settings` gets what it holds, `sound` whether the later checks may use it.
CheckLine CheckSettings(IProbe& probe, const std::string& home, varnik::Settings& settings, bool& sound);
CheckLine CheckVanConnect(IProbe& probe, const varnik::Settings& settings);
// The client certificate or the CA ("van.certificate", "van.ca").
CheckLine CheckCertificate(IProbe& probe, const std::string& name, const std::string& path);
CheckLine CheckClockYear(IProbe& probe);
CheckLine CheckAgent(IProbe& probe);
// The settings' port: the device behind it, this user's right to open it,
// and who holds it (the agent, when it runs, and nobody else).
CheckLine CheckTerminalPort(IProbe& probe, const varnik::Settings& settings, bool agent_running);
// The address the agent's NMS report would carry, by the agent's own rule
// ("nms.address"), and a datagram sent to the server ("nms.send").
CheckLine CheckNmsAddress(IProbe& probe, const varnik::Settings& settings);
CheckLine CheckNmsSend(IProbe& probe, const varnik::Settings& settings);

// COM1 to COM10, one line each for a port that is there ("terminal.COMn"),
// then "terminal.probe": with the agent stopped, the agent's probe on each
// free port until the terminal answers; with it running, only the port it
// holds (no port is opened then).
// `logged_answer` is where and when today's log last saw the terminal answer
// ("COM3 at 09:12:44"; empty: nowhere), which names the running agent's
// port where the system does not show who holds a port (Windows).
std::vector<CheckLine> CheckTerminalSweep(IProbe& probe, const varnik::Settings& settings, bool agent_running,
                                          const std::string& logged_answer = {});
// The full TLS set-up to the configured VAN server ("van.tls").
CheckLine CheckVanTls(IProbe& probe, const std::string& home, const varnik::Settings& settings);
// The status file's keys ("agent.status").
CheckLine CheckAgentStatus(IProbe& probe, bool agent_running);
// Today's log: when the terminal last answered the probe, and whether its
// line was lost since ("agent.log").
// `logged_answer` gets "COM3 at 09:12:44" when the terminal's last answer
// is in the log and its line was not lost since.
CheckLine CheckAgentLog(IProbe& probe, const std::string& home, std::string* logged_answer = nullptr);
// The browser control: the host on 127.0.0.1 only (Linux, "control.host"),
// the allow-list's origins ("control.origins"), the registration
// (Windows, "control.registered").
CheckLine CheckControlHost(IProbe& probe, bool origins_listed);
CheckLine CheckControlOrigins(IProbe& probe, bool& origins_listed);
CheckLine CheckControlRegistered(IProbe& probe);
// This user in the package's groups rurivo and dialout (Linux,
// "install.groups").
CheckLine CheckGroups(IProbe& probe);

// Every check, in order; a check whose input an earlier one could not give
// is reported as skipped (a WARN naming the check it waits on).
std::vector<CheckLine> RunChecks(IProbe& probe);

}  // namespace doctor

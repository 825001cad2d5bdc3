#include "doctor/core/checks.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/handshake_policy.h"
#include "engines/nms_report.h"
#include "engines/server_address.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"

namespace doctor {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

CheckLine Line(std::string name, Verdict verdict, std::string found, std::string fix = {}) {
  return CheckLine{std::move(name), verdict, std::move(found), std::move(fix)};
}

std::string Text(const char* field, std::size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The settings record's fields by the names the support staff read.
const char* EnglishFieldName(varnik::SettingsField field) {
  switch (field) {
    case varnik::SettingsField::kPort: return "the port number";
    case varnik::SettingsField::kBaud: return "the baud rate";
    case varnik::SettingsField::kVanIp: return "the VAN address";
    case varnik::SettingsField::kVanPort: return "the VAN port";
    case varnik::SettingsField::kNmsIp: return "the NMS address";
    case varnik::SettingsField::kNmsPort: return "the NMS port";
    case varnik::SettingsField::kCatId: return "the CAT-ID";
    case varnik::SettingsField::kShopName: return "the merchant name";
    case varnik::SettingsField::kShopPhone: return "the telephone number";
    case varnik::SettingsField::kVersion: return "the version";
  }
  return "a field";
}

std::string ReinstallFix(Host host) {
  return host == Host::kLinux ? "install the package again: sudo apt install --reinstall rurivo-d1"
                              : "run the RURIVO_D1 installer again (it writes HKLM\\SOFTWARE\\...\\HomeDir)";
}

std::string MakeWritableFix(Host host, const std::string& folder) {
  if (host == Host::kLinux) {
    return "add this user to the package's groups and log in again: sudo usermod -aG rurivo,dialout $USER "
           "(the folder must be group rurivo, mode 2775: sudo chgrp rurivo '" +
           folder + "' && sudo chmod 2775 '" + folder + "')";
  }
  return "grant the users Modify on the folder: icacls \"" + folder + "\" /grant *S-1-5-32-545:(OI)(CI)M";
}

std::string Days(std::int64_t seconds) { return std::to_string(seconds / kSecondsPerDay); }

}  // namespace

CheckLine CheckRegistry(IProbe& probe, std::string& home) {
  std::string value;
  switch (probe.HomeDir(value)) {
    case HomeDirAnswer::kFound:
      if (value.empty()) {
        return Line("install.registry", Verdict::kFail, "the registry's HomeDir value is empty",
                    ReinstallFix(probe.Platform()));
      }
      home = value;
      return Line("install.registry", Verdict::kOk, "HomeDir names " + value);
    case HomeDirAnswer::kKeyMissing:
      return Line("install.registry", Verdict::kFail,
                  probe.Platform() == Host::kLinux
                      ? "no registry key (the registry file /etc/rurivo_d1/registry.ini, or "
                        "$RURIVO_D1_REGISTRY, is missing or lacks it)"
                      : "no registry key HKLM\\SOFTWARE\\...\\RuriVO_D1",
                  ReinstallFix(probe.Platform()));
    case HomeDirAnswer::kValueMissing: break;
  }
  return Line("install.registry", Verdict::kFail, "the registry key has no usable HomeDir value",
              ReinstallFix(probe.Platform()));
}

CheckLine CheckFolder(IProbe& probe, const std::string& name, const std::string& folder) {
  const platform::PathFacts facts = probe.LookAt(folder);
  switch (facts.kind) {
    case platform::PathKind::kMissing:
      return Line(name, Verdict::kFail, folder + " does not exist", ReinstallFix(probe.Platform()));
    case platform::PathKind::kRegularFile:
    case platform::PathKind::kOther:
      return Line(name, Verdict::kFail, folder + " is not a folder",
                  "move the file aside and " + ReinstallFix(probe.Platform()));
    case platform::PathKind::kFolder: break;
  }
  if (!facts.writable) {
    return Line(name, Verdict::kFail, folder + " exists but this user cannot write it",
                MakeWritableFix(probe.Platform(), folder));
  }
  return Line(name, Verdict::kOk, folder + " exists and this user can write it");
}

CheckLine CheckFreeSpace(IProbe& probe, const std::string& folder) {
  const std::optional<std::uint64_t> free = probe.FreeBytes(folder);
  if (!free) {
    return Line("install.space", Verdict::kWarn, "the free space under " + folder + " cannot be read",
                "look at the disk by hand (Linux: df -h; Windows: Explorer, This PC)");
  }
  const std::string found = std::to_string(*free / (1024 * 1024)) + " MiB free under " + folder;
  const std::string fix = "free space on that disk (old logs in " + folder + " may go)";
  if (*free < kFreeSpaceFailBytes) return Line("install.space", Verdict::kFail, found, fix);
  if (*free < kFreeSpaceWarnBytes) return Line("install.space", Verdict::kWarn, found, fix);
  return Line("install.space", Verdict::kOk, found);
}

CheckLine CheckSettings(IProbe& probe, const std::string& home, varnik::Settings& settings, bool& sound) {
  sound = false;
  const std::string path = platform::JoinPath(home, rurivo::kSettingsFileName);
  const std::string fix_menu =
      "open the agent's settings (tray menu, Configure), enter the port, servers and "
      "CAT-ID, and save";
  const platform::PathFacts facts = probe.LookAt(path);
  if (facts.kind == platform::PathKind::kMissing) {
    return Line("settings", Verdict::kFail, path + " does not exist", fix_menu);
  }
  if (facts.kind != platform::PathKind::kRegularFile) {
    // A FIFO or a device is never opened: reading it could wait for ever.
    return Line("settings", Verdict::kFail, path + " is not a regular file",
                "remove it (it is not the agent's) and " + fix_menu);
  }
  varnik::SettingsRecord record{};
  const long count = probe.ReadPrefix(path, record.data(), varnik::kSettingsRecordBytes);
  if (count < 0) return Line("settings", Verdict::kFail, path + " cannot be read", fix_menu);
  if (const std::optional<varnik::SettingsField> fault = varnik::CheckSettingsRecord(record)) {
    return Line("settings", Verdict::kFail,
                path + " is not sound at " + EnglishFieldName(*fault) + " (" + std::to_string(count) +
                    " of " + std::to_string(varnik::kSettingsRecordBytes) + " bytes)",
                fix_menu);
  }
  varnik::ParseSettingsRecord(record, varnik::RecordReader::kDialog, settings);
  sound = true;
  return Line("settings", Verdict::kOk,
              "COM" + std::to_string(settings.m_PortNumber) + " at " + std::to_string(settings.m_BaudRate) +
                  ", VAN " + Trimmed(Text(settings.m_VanIp.data(), settings.m_VanIp.size())) + ":" +
                  std::to_string(settings.m_VanPort) + ", NMS " +
                  Trimmed(Text(settings.m_NmsIp.data(), settings.m_NmsIp.size())) + ":" +
                  std::to_string(settings.m_NmsPort) + ", CAT-ID " +
                  Trimmed(Text(settings.m_CatId.data(), settings.m_CatId.size())));
}

CheckLine CheckVanConnect(IProbe& probe, const varnik::Settings& settings) {
  // As the agent dials: "0.0.0.0" sets no server, as blanks do.
  const std::string address(varnik::ServerAddress(Text(settings.m_VanIp.data(), settings.m_VanIp.size())));
  const std::string server = address + ":" + std::to_string(settings.m_VanPort);
  const std::string fix_settings =
      "correct the VAN address and port in the agent's settings (tray menu, Configure)";
  const std::string fix_network =
      "ask the VAN whether " + server + " is up; check this PC's firewall and proxy for outgoing TCP to it";
  if (address.empty() || settings.m_VanPort <= 0 || settings.m_VanPort > 65535) {
    return Line("van.connect", Verdict::kFail, "no usable VAN server in the settings (" + server + ")",
                fix_settings);
  }
  switch (probe.Connect(address, settings.m_VanPort, kVanConnectMilliseconds)) {
    case ConnectAnswer::kConnected: return Line("van.connect", Verdict::kOk, "connected to " + server);
    case ConnectAnswer::kRefused:
      return Line("van.connect", Verdict::kFail, server + " refused the connection", fix_network);
    case ConnectAnswer::kTimedOut:
      return Line("van.connect", Verdict::kFail,
                  server + " did not answer within " + std::to_string(kVanConnectMilliseconds / 1000) + " s",
                  fix_network);
    case ConnectAnswer::kBadAddress: break;
  }
  return Line("van.connect", Verdict::kFail, "the VAN address " + address + " is not an IPv4 address",
              fix_settings);
}

CheckLine CheckCertificate(IProbe& probe, const std::string& name, const std::string& path) {
  const std::string fix =
      "ask the VAN for a new " + path.substr(path.find_last_of("/\\") + 1) + " and copy it to " + path;
  const CertificateDates dates = probe.Certificate(path);
  if (!dates.readable) return Line(name, Verdict::kFail, path + " holds no readable PEM certificate", fix);
  if (dates.not_before > 0) {
    return Line(name, Verdict::kFail,
                path + " is not valid for another " + Days(dates.not_before + kSecondsPerDay - 1) + " days",
                "check this PC's date and time; if they are right, " + fix);
  }
  if (dates.not_after <= 0) {
    return Line(name, Verdict::kFail, path + " expired " + Days(-dates.not_after) + " days ago", fix);
  }
  const std::int64_t left = dates.not_after;
  if (left < kCertificateWarnDays * kSecondsPerDay) {
    return Line(name, Verdict::kWarn, path + " expires in " + Days(left) + " days", fix);
  }
  return Line(name, Verdict::kOk, path + " valid for " + Days(left) + " more days");
}

CheckLine CheckClockYear(IProbe& probe) {
  // A PC whose battery died starts in a year long past; certificates then
  // look not yet valid and the VAN refuses the handshake.
  const int year = probe.Year();
  const std::string found = "the clock says the year " + std::to_string(year);
  if (year < 2025 || year > 2099) {
    return Line("clock.year", Verdict::kFail, found,
                probe.Platform() == Host::kLinux
                    ? "set the date: sudo timedatectl set-ntp true"
                    : "set the date: Settings, Time & language, Set time automatically");
  }
  return Line("clock.year", Verdict::kOk, found);
}

CheckLine CheckAgent(IProbe& probe) {
  const bool linux_host = probe.Platform() == Host::kLinux;
  const std::string start =
      linux_host ? "start it: log in to the desktop again, or systemctl --user start varnik.service"
                 : "start Varnik from the Start menu (or log in again)";
  const std::string restart =
      linux_host ? "restart it: systemctl --user restart varnik.service (or end varnik and log "
                   "in again)"
                 : "end Varnik.exe in the Task Manager and start it from the Start menu";
  switch (probe.Agent()) {
    case AgentAnswer::kRunning:
      return Line("agent", Verdict::kOk, "the agent is running (its window answers)");
    case AgentAnswer::kNotRunning:
      // A WARN, not a FAIL: the agent is stopped on purpose to probe the
      // terminal's ports, and the POS side says so itself.
      return Line("agent", Verdict::kWarn, "the agent is not running: no POS request can be served", start);
    case AgentAnswer::kHung:
      return Line("agent", Verdict::kFail, "the agent's window is there but does not answer", restart);
    case AgentAnswer::kUnsafeFolder:
      return Line(
          "agent", Verdict::kFail,
          "the runtime folder ($XDG_RUNTIME_DIR) is not private to this user: the agent's window is not used",
          "chmod 700 \"$XDG_RUNTIME_DIR\" and log in again");
    case AgentAnswer::kBroken: break;
  }
  return Line("agent", Verdict::kFail,
              "the agent's window socket is there but the connection failed (a stale socket "
              "of an agent that died?)",
              restart);
}

CheckLine CheckTerminalPort(IProbe& probe, const varnik::Settings& settings, bool agent_running) {
  const bool linux_host = probe.Platform() == Host::kLinux;
  if (settings.m_PortNumber < 1 || settings.m_PortNumber > 99) {
    return Line("terminal.port", Verdict::kFail,
                "the settings name no port (" + std::to_string(settings.m_PortNumber) + ")",
                "choose the terminal's port in the agent's settings (tray menu, Configure)");
  }
  const std::string port = "COM" + std::to_string(settings.m_PortNumber);
  const platform::PortFacts facts = probe.Port(port);
  const std::string named = port + " (" + facts.device + ")";
  if (!facts.present) {
    return Line("terminal.port", Verdict::kFail, named + " is not there",
                linux_host ? "plug the terminal in; map its port: " + port +
                                 "=/dev/serial/by-id/... under [SerialPorts] in /etc/rurivo_d1/registry.ini"
                           : "plug the terminal in; Device Manager, Ports (COM & LPT) shows its port");
  }
  if (!facts.serial_device) {
    return Line(
        "terminal.port", Verdict::kFail, named + " is not a device",
        "map " + port + " to the terminal's device under [SerialPorts] in /etc/rurivo_d1/registry.ini");
  }
  if (!facts.may_open) {
    return Line("terminal.port", Verdict::kFail, named + ": this user may not open it",
                "sudo usermod -aG dialout $USER, then log out and in again");
  }
  std::string agent_holder;
  for (const platform::PortHolder& holder : facts.holders) {
    // The agent is varnik (headless) or varnik-desktop; Varnik.exe on Windows.
    const bool agent = holder.name.rfind("varnik", 0) == 0 || holder.name.rfind("Varnik", 0) == 0;
    if (agent) {
      agent_holder = std::to_string(holder.pid);
      continue;
    }
    return Line("terminal.port", Verdict::kFail,
                named + " is held by " + holder.name + " (pid " + std::to_string(holder.pid) + ")",
                "end that program (kill " + std::to_string(holder.pid) + "), then restart the agent");
  }
  if (!agent_holder.empty()) {
    return Line("terminal.port", Verdict::kOk, named + " is held by the agent (pid " + agent_holder + ")");
  }
  if (!facts.holders_known) return Line("terminal.port", Verdict::kOk, named + " is there");
  if (agent_running) {
    return Line("terminal.port", Verdict::kWarn, named + " is free: the running agent does not hold it",
                "look at today's log in the log folder; restart the agent to probe the ports again");
  }
  return Line("terminal.port", Verdict::kOk, named + " is there and free");
}

CheckLine CheckNmsAddress(IProbe& probe, const varnik::Settings& settings) {
  const std::string server = Trimmed(Text(settings.m_NmsIp.data(), settings.m_NmsIp.size()));
  const NmsRoute route = probe.RouteToward(server, settings.m_NmsPort);
  std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> addresses{};
  std::size_t count = 0;
  for (const std::string& address : route.host_addresses) {
    if (count == addresses.size() || address.size() >= addresses[count].size()) continue;
    std::memcpy(addresses[count].data(), address.data(), address.size());
    ++count;
  }
  std::string chosen(varnik::ReportAddress(addresses, count));
  if (chosen.empty()) chosen = route.local_toward;
  const std::string fix =
      probe.Platform() == Host::kLinux
          ? "give this PC's host name its network address in /etc/hosts (hostname -I shows it)"
          : "connect the PC to the network (ipconfig shows its addresses)";
  if (chosen.empty())
    return Line("nms.address", Verdict::kWarn, "the NMS report would carry no address", fix);
  if (varnik::IsLoopbackAddress(chosen)) {
    return Line("nms.address", Verdict::kWarn,
                "the NMS report would carry the loopback address " + chosen + ": the NMS cannot tell this PC",
                fix);
  }
  return Line("nms.address", Verdict::kOk, "the NMS report carries " + chosen);
}

CheckLine CheckNmsSend(IProbe& probe, const varnik::Settings& settings) {
  // As the agent reports: "0.0.0.0" sets no server, as blanks do.
  const std::string address(varnik::ServerAddress(Text(settings.m_NmsIp.data(), settings.m_NmsIp.size())));
  const std::string server = address + ":" + std::to_string(settings.m_NmsPort);
  if (address.empty() || settings.m_NmsPort <= 0 || settings.m_NmsPort > 65535) {
    return Line("nms.send", Verdict::kFail, "no usable NMS server in the settings (" + server + ")",
                "correct the NMS address and port in the agent's settings (tray menu, Configure)");
  }
  const std::string error = probe.SendDatagram(address, settings.m_NmsPort);
  if (!error.empty()) {
    return Line("nms.send", Verdict::kFail, "a datagram to " + server + " could not be sent: " + error,
                "check the NMS address in the settings and this PC's network and firewall for outgoing UDP");
  }
  return Line("nms.send", Verdict::kOk, "a datagram was sent to " + server);
}

namespace {

std::string PortName(int number) { return "COM" + std::to_string(number); }

// The pieces in one string, built once (the lines made in loops).
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

bool IsAgentHolder(const platform::PortHolder& holder) {
  // The agent is varnik (headless) or varnik-desktop; Varnik.exe on Windows.
  return holder.name.rfind("varnik", 0) == 0 || holder.name.rfind("Varnik", 0) == 0;
}

// "COM1 silent, COM2 held by minicom (pid 7)": what the sweep saw, for the
// summary line.
void AddSeen(std::string& seen, const std::string& what) {
  if (!seen.empty()) seen += ", ";
  seen += what;
}

}  // namespace

std::vector<CheckLine> CheckTerminalSweep(IProbe& probe, const varnik::Settings& settings, bool agent_running,
                                          const std::string& logged_answer) {
  const bool linux_host = probe.Platform() == Host::kLinux;
  std::vector<CheckLine> lines;
  std::string seen;
  std::string agent_ports;  // "COM3 (pid 42)", for each port an agent holds
  int agents = 0;
  int found = 0;
  for (int number = kFirstSweptPort; number <= kLastSweptPort; ++number) {
    const std::string port = PortName(number);
    const std::string name = "terminal." + port;
    const platform::PortFacts facts = probe.Port(port);
    if (!facts.present) continue;
    const std::string named = port + " (" + facts.device + ")";
    if (!facts.serial_device) {
      lines.push_back(
          Line(name, Verdict::kWarn, named + " is not a device",
               "map " + port + " to a serial device under [SerialPorts] in /etc/rurivo_d1/registry.ini"));
      AddSeen(seen, port + " not a device");
      continue;
    }
    std::string other;
    long other_pid = 0;
    std::string agent_pid;
    for (const platform::PortHolder& holder : facts.holders) {
      if (IsAgentHolder(holder)) {
        agent_pid = std::to_string(holder.pid);
      } else if (other.empty()) {
        other = holder.name;
        other_pid = holder.pid;
      }
    }
    if (!agent_pid.empty()) {
      AddSeen(agent_ports, Joined({port, " (pid ", agent_pid, ")"}));
      ++agents;
      lines.push_back(
          Line(name, Verdict::kOk, Joined({named, " is held by an agent (pid ", agent_pid, ")"})));
      AddSeen(seen, port + " an agent's");
      continue;
    }
    if (!other.empty()) {
      const std::string pid = std::to_string(other_pid);
      lines.push_back(Line(name, Verdict::kWarn, Joined({named, " is held by ", other, " (pid ", pid, ")"}),
                           Joined({"if the terminal is on ", port, ": end that program (kill ", pid, ")"})));
      AddSeen(seen, Joined({port, " held by ", other}));
      continue;
    }
    if (!facts.may_open) {
      lines.push_back(Line(name, Verdict::kWarn, named + ": this user may not open it",
                           "sudo usermod -aG dialout $USER, then log out and in again"));
      AddSeen(seen, port + " not permitted");
      continue;
    }
    // Never opened while the agent runs: it may be about to take it.
    if (agent_running || found != 0) {
      lines.push_back(Line(name, Verdict::kOk,
                           named + " is there" + (facts.holders_known ? " and free" : "") +
                               (agent_running ? " (not probed while the agent runs)" : " (not probed)")));
      continue;
    }
    switch (probe.ProbeTerminal(number)) {
      case PortProbeAnswer::kAnswered:
        found = number;
        lines.push_back(Line(name, Verdict::kOk, named + ": the terminal answered the probe"));
        break;
      case PortProbeAnswer::kSilent:
        lines.push_back(Line(name, Verdict::kOk, named + " is free and silent to the probe"));
        AddSeen(seen, port + " silent");
        break;
      case PortProbeAnswer::kAbsent:
        // Named, but nothing behind it (Windows names ports that have no
        // device): not a port after all.
        break;
      case PortProbeAnswer::kInUse:
        lines.push_back(Line(name, Verdict::kWarn, named + " is in use by another program",
                             linux_host ? "look at who holds it: fuser -v " + facts.device
                                        : "close the program that uses " + port +
                                              " (Windows gives a port to one program at a time)"));
        AddSeen(seen, port + " in use");
        break;
      case PortProbeAnswer::kDenied:
        lines.push_back(Line(name, Verdict::kWarn, named + ": this user may not open it",
                             linux_host ? "sudo usermod -aG dialout $USER, then log out and in again"
                                        : "ask the PC's administrator for access to " + port));
        AddSeen(seen, port + " not permitted");
        break;
      case PortProbeAnswer::kNotOpened:
        lines.push_back(Line(name, Verdict::kWarn, named + " cannot be opened",
                             linux_host ? "look at the device: ls -l " + facts.device
                                        : "Device Manager, Ports (COM & LPT): look at " + port));
        AddSeen(seen, port + " cannot be opened");
        break;
    }
  }
  const std::string configured = PortName(settings.m_PortNumber);
  const std::string fix_none =
      "switch the terminal on and check its cable; " +
      std::string(
          linux_host
              ? "map its port under [SerialPorts] in /etc/rurivo_d1/registry.ini (COM3=/dev/serial/by-id/...)"
              : "Device Manager, Ports (COM & LPT) shows its port");
  if (agent_running) {
    if (agents > 1) {
      // One agent per PC: another user's, or one left from an earlier
      // session, holds a port of its own.
      lines.push_back(Line("terminal.probe", Verdict::kWarn,
                           "agents hold " + agent_ports + ": more than one agent runs on this PC",
                           linux_host
                               ? "end the one that is not this user's session's (kill PID) and keep one"
                               : "end the extra Varnik.exe in the Task Manager"));
    } else if (agents == 1) {
      lines.push_back(Line("terminal.probe", Verdict::kOk,
                           "the agent holds " + agent_ports + "; no port is probed while it runs"));
    } else if (!logged_answer.empty()) {
      lines.push_back(Line("terminal.probe", Verdict::kOk,
                           "the agent runs; by today's log its probe found the terminal on " + logged_answer +
                               " (no port is probed while it runs)"));
    } else {
      lines.push_back(Line("terminal.probe", Verdict::kOk,
                           "the agent runs: no port is probed (stop the agent to let this probe look for the "
                           "terminal)"));
    }
    return lines;
  }
  if (found == 0) {
    lines.push_back(Line("terminal.probe", Verdict::kFail,
                         "no terminal answered the probe on any port" +
                             (seen.empty() ? std::string(" (no port is there)") : " (" + seen + ")"),
                         fix_none));
    return lines;
  }
  std::string found_text = "found the terminal on " + PortName(found);
  if (!seen.empty()) found_text += " (" + seen + ")";
  if (found == settings.m_PortNumber) {
    lines.push_back(Line("terminal.probe", Verdict::kOk, found_text + ", the settings' port"));
  } else if (found <= kLastAgentProbedPort) {
    lines.push_back(Line("terminal.probe", Verdict::kOk,
                         found_text + "; the settings name " + configured +
                             ": the agent's own probe finds it there and saves it when it starts"));
  } else {
    lines.push_back(
        Line("terminal.probe", Verdict::kWarn,
             found_text + ", which the agent never probes; the settings name " + configured,
             "set the port to " + PortName(found) + " in the agent's settings (tray menu, Configure)"));
  }
  return lines;
}

CheckLine CheckVanTls(IProbe& probe, const std::string& home, const varnik::Settings& settings) {
  const std::string address = Trimmed(Text(settings.m_VanIp.data(), settings.m_VanIp.size()));
  const std::string server = address + ":" + std::to_string(settings.m_VanPort);
  const TlsAnswer answer = probe.Handshake(home, address, settings.m_VanPort);
  const std::string against = answer.from_setting ? answer.checked_name + " (Varnik.ini's ServerName)"
                                                  : answer.checked_name + " (the address dialled)";
  const std::string fix_van =
      "ask the VAN whether " + server + " serves TLS and which CA signs its certificate";
  switch (answer.kind) {
    case TlsAnswer::Kind::kDone:
      return Line("van.tls", Verdict::kOk,
                  "TLS handshake with " + server + " done; its certificate names " + against +
                      " and is signed by ca.pem");
    case TlsAnswer::Kind::kTimedOut:
      return Line("van.tls", Verdict::kFail,
                  server + " took the connection but did not finish the TLS handshake within " +
                      std::to_string(answer.limit_ms / 1000) + " s (the agent's limit)",
                  fix_van +
                      "; a server that takes connections and answers nothing is overloaded or not a TLS "
                      "server");
    case TlsAnswer::Kind::kUnusableName:
      return Line("van.tls", Verdict::kFail,
                  "Varnik.ini's ServerName '" + answer.checked_name +
                      "' is neither a host name nor an address: the agent makes no TLS connection",
                  "write the VAN server's host name under [VAN] ServerName= in " + home +
                      "/Varnik.ini, or remove the line");
    case TlsAnswer::Kind::kNoClientKey:
      return Line(
          "van.tls", Verdict::kFail,
          "server2.pem holds no certificate with an unencrypted key: the agent ends at its first TLS "
          "connection",
          "ask the VAN for server2.pem with its key (certificate and key in one PEM file, no pass phrase)");
    case TlsAnswer::Kind::kFailed: break;
  }
  if (!answer.detail.empty()) {
    return Line("van.tls", Verdict::kFail,
                "the TLS handshake with " + server + " failed: the server's certificate did not pass (" +
                    answer.detail + "); it must name " + against + " and be signed by ca.pem",
                answer.from_setting
                    ? "check ServerName in Varnik.ini with the VAN's sheet; " + fix_van
                    : "if the VAN's certificate names a host, write it under [VAN] ServerName= in "
                      "Varnik.ini; " +
                          fix_van);
  }
  return Line("van.tls", Verdict::kFail,
              "the TLS handshake with " + server +
                  " failed: the server broke it off (it refused server2.pem, "
                  "or is not a TLS server)",
              fix_van + "; ask whether it accepts this PC's server2.pem");
}

CheckLine CheckAgentStatus(IProbe& probe, bool agent_running) {
  const StatusKeys keys = probe.Status();
  const std::string fix_restart = "restart the agent; check that this user can write the install folder";
  if (!keys.present) {
    // The agent writes AppStatus at every start.
    if (agent_running) {
      return Line(
          "agent.status", Verdict::kFail,
          "the status file Reqstatus.ini is missing although the agent runs: POS programs see no answer",
          fix_restart);
    }
    return Line("agent.status", Verdict::kOk, "no status file yet (the agent writes it when it starts)");
  }
  auto shown = [](const std::string& value) { return value.empty() ? std::string("-") : value; };
  auto sound = [](const std::string& value) {
    return value.empty() || value == "0" || value == "1" || value == "2";
  };
  const std::string found = "AppStatus " + shown(keys.app) + ", CardStatus " + shown(keys.card) +
                            ", SignStatus " + shown(keys.sign);
  if (!sound(keys.app) || !sound(keys.card) || !sound(keys.sign)) {
    return Line("agent.status", Verdict::kWarn,
                found + ": a value other than 0, 1 or 2 (written by another program?)",
                "a POS program misreads such a value: restart the agent, which writes AppStatus anew");
  }
  if (agent_running && keys.app.empty()) {
    return Line("agent.status", Verdict::kFail, found + ": the running agent wrote no AppStatus",
                fix_restart);
  }
  const char* meaning = keys.app == "1"   ? " (the last request was answered)"
                        : keys.app == "2" ? " (the last request was refused or cancelled)"
                        : keys.app == "0" ? " (a request under way, or none since the start)"
                                          : "";
  return Line("agent.status", Verdict::kOk, found + meaning);
}

namespace {

// The "HH:MM:SS" a log line starts with.
std::string LineTime(std::string_view line) {
  if (line.size() < 8 || line[2] != ':' || line[5] != ':') return "?";
  return std::string(line.substr(0, 8));
}

// The port name in front of one of the terminal's texts ("COM3").
std::string LinePort(std::string_view line, std::size_t text_at) {
  const std::size_t start = line.rfind(' ', text_at);
  return std::string(line.substr(start == std::string_view::npos ? 0 : start + 1,
                                 text_at - (start == std::string_view::npos ? 0 : start + 1)));
}

}  // namespace

CheckLine CheckAgentLog(IProbe& probe, const std::string& home, std::string* logged_answer) {
  const platform::LocalTime now = probe.Now();
  char file[32];
  std::snprintf(file, sizeof file, "VUR%04d%02d%02d.log", now.year, now.month, now.day);
  const std::string path = platform::JoinPath(platform::JoinPath(home, rurivo::kLogFolderName), file);
  const platform::PathFacts facts = probe.LookAt(path);
  if (facts.kind == platform::PathKind::kMissing) {
    return Line("agent.log", Verdict::kOk,
                "no log today (" + std::string(file) + "): nothing went wrong enough to write");
  }
  std::string tail(kLogTailBytes, '\0');
  const long count =
      facts.kind == platform::PathKind::kRegularFile ? probe.ReadTail(path, tail.data(), tail.size()) : -1;
  if (count < 0) {
    return Line("agent.log", Verdict::kWarn, path + " cannot be read", "look at the log folder by hand");
  }
  tail.resize(static_cast<std::size_t>(count));
  std::string answered;
  std::string answered_port;  // "COM3 at 09:12:44"
  std::string gone;           // the last loss of the line, unless it came back after
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    const std::string_view line(tail.data() + start, end - start);
    if (const std::size_t at = line.find(kLogProbeAnswered); at != std::string_view::npos) {
      answered = LineTime(line) + " on " + LinePort(line, at);
      answered_port = LinePort(line, at) + " at " + LineTime(line);
      gone.clear();
    } else if (const std::size_t lost = line.find(kLogLineGone); lost != std::string_view::npos) {
      gone = LineTime(line) + " (" + LinePort(line, lost) + ")";
    } else if (line.find(kLogLineBack) != std::string_view::npos) {
      gone.clear();
    }
    start = end + 1;
  }
  const std::string where = std::string(file) + ": ";
  if (!gone.empty()) {
    return Line(
        "agent.log", Verdict::kWarn,
        where + "the terminal's line was lost at " + gone + " and has not come back" +
            (answered.empty() ? std::string() : "; it last answered the probe at " + answered),
        "check the terminal's cable and power; the agent opens the line again when the device comes back");
  }
  if (answered.empty()) {
    return Line("agent.log", Verdict::kOk, where + "no line about the terminal's answer today");
  }
  if (logged_answer != nullptr) *logged_answer = answered_port;
  return Line("agent.log", Verdict::kOk, where + "the terminal last answered the probe at " + answered);
}

namespace {

// A host that is this PC: pages from it reach the control without the
// browser's local-network permission.
bool IsThisPc(std::string_view origin) {
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view host = origin.substr(scheme_end + 3);
  if (!host.empty() && host.front() == '[') {
    return host.substr(0, host.find(']') + 1) == "[::1]";
  }
  host = host.substr(0, host.find(':'));
  return host == "localhost" || host.rfind("127.", 0) == 0;
}

}  // namespace

CheckLine CheckControlOrigins(IProbe& probe, bool& origins_listed) {
  origins_listed = false;
  const std::string path = probe.AllowListPath();
  const platform::PathFacts facts = probe.LookAt(path);
  if (facts.kind == platform::PathKind::kMissing) {
    return Line("control.origins", Verdict::kOk, "no " + path + ": no web page may use the browser control");
  }
  if (facts.kind != platform::PathKind::kRegularFile) {
    return Line("control.origins", Verdict::kFail, path + " is not a regular file",
                "remove it and write the allow-list there: [AllowedOrigins] Origin1=https://pos.example.com");
  }
  const std::vector<std::string> origins = probe.AllowedOrigins();
  origins_listed = !origins.empty();
  if (origins.empty()) {
    return Line("control.origins", Verdict::kOk, path + " lists no origin: every web page is refused");
  }
  std::string public_pages;
  bool any_null = false;
  for (std::size_t i = 0; i < origins.size(); ++i) {
    const std::string& origin = origins[i];
    const std::optional<std::string> normal = tarvox::host::NormalizeOrigin(origin);
    if (!normal) {
      return Line("control.origins", Verdict::kFail,
                  Joined({path, ": '", origin,
                          "' is not an origin (scheme://host[:port], no path): the control ignores it"}),
                  "write the page's origin exactly as the browser sends it, e.g. https://pos.example.com");
    }
    if (*normal == "null") {
      any_null = true;
      continue;
    }
    if (IsThisPc(*normal)) continue;
    if (normal->rfind("http://", 0) == 0) {
      return Line(
          "control.origins", Verdict::kFail,
          Joined({path, ": '", origin,
                  "' is plain http on another host: the browser lets no such page reach the control"}),
          "serve the POS page over https and list https://" + normal->substr(7));
    }
    if (!public_pages.empty()) public_pages += ", ";
    public_pages += *normal;
  }
  const std::string count = std::to_string(origins.size()) + (origins.size() == 1 ? " origin" : " origins");
  if (!public_pages.empty()) {
    return Line(
        "control.origins", Verdict::kWarn,
        path + ": " + count + " well-formed; " + public_pages +
            " is not on this PC: Chromium asks the user once per site before such a page may reach "
            "127.0.0.1 (local network access)",
        "on the first visit, answer Allow to the browser's question; a page refused there gets 'not-running' "
        "(Site settings, Local network access, to change it)");
  }
  if (any_null) {
    return Line("control.origins", Verdict::kWarn,
                path + ": " + count + " well-formed; 'null' lets every file:// page and sandboxed frame in",
                "serve the POS page from a web server and list its origin instead of null");
  }
  return Line("control.origins", Verdict::kOk, path + ": " + count + ", all on this PC");
}

CheckLine CheckControlHost(IProbe& probe, bool origins_listed) {
  const std::string where = "127.0.0.1:" + std::to_string(kControlHostPort);
  const ConnectAnswer answer = probe.Connect("127.0.0.1", kControlHostPort, 1000);
  const std::optional<std::vector<std::string>> listeners = probe.ListenersOn(kControlHostPort);
  if (listeners) {
    for (const std::string& address : *listeners) {
      if (address == "127.0.0.1") continue;
      return Line("control.host", Verdict::kFail,
                  "port " + std::to_string(kControlHostPort) + " is listened on at " + address +
                      ": other PCs could reach it, and tarvox-host listens on 127.0.0.1 only",
                  "find that program (ss -ltnp 'sport = :" + std::to_string(kControlHostPort) +
                      "'), end it and start tarvox-host: systemctl --user restart tarvox-host");
    }
  }
  if (answer == ConnectAnswer::kConnected) {
    return Line("control.host", Verdict::kOk, "tarvox-host answers on " + where + " and listens there only");
  }
  const std::string fix = "systemctl --user enable --now tarvox-host";
  if (!origins_listed) {
    return Line("control.host", Verdict::kOk,
                "tarvox-host is not running (no web page is allowed, so none needs it)");
  }
  return Line("control.host", Verdict::kWarn,
              "tarvox-host is not running on " + where + ": the allowed web pages get no control", fix);
}

CheckLine CheckControlRegistered(IProbe& probe) {
  const std::optional<std::string> server = probe.ControlServer();
  const std::string fix =
      "register it from an administrator's prompt: regsvr32 \"<install folder>\\Tarvox.dll\"";
  if (!server) {
    return Line("control.registered", Verdict::kWarn,
                "the browser control is not registered: web pages in the browser get no control", fix);
  }
  if (probe.LookAt(*server).kind != platform::PathKind::kRegularFile) {
    return Line("control.registered", Verdict::kFail,
                "the browser control is registered with " + *server + ", which is not there", fix);
  }
  return Line("control.registered", Verdict::kOk, "the browser control is registered with " + *server);
}

CheckLine CheckGroups(IProbe& probe) {
  if (probe.Superuser())
    return Line("install.groups", Verdict::kOk, "run as root: the groups' rights are held");
  std::string missing;
  std::string next_login;
  std::string absent;
  for (const char* group : {"rurivo", "dialout"}) {
    switch (probe.Group(group)) {
      case platform::GroupMembership::kMember: break;
      case platform::GroupMembership::kNextLogin: AddSeen(next_login, group); break;
      case platform::GroupMembership::kNotMember: AddSeen(missing, group); break;
      case platform::GroupMembership::kNoSuchGroup: AddSeen(absent, group); break;
    }
  }
  if (!absent.empty()) {
    return Line("install.groups", Verdict::kFail,
                "no group " + absent + " on this PC: the package's group scheme is not in place",
                ReinstallFix(Host::kLinux));
  }
  if (!missing.empty()) {
    return Line(
        "install.groups", Verdict::kFail,
        "this user is not in " + missing + ": " +
            (missing.find("rurivo") != std::string::npos ? "the settings and the log cannot be written"
                                                         : "the terminal's port cannot be opened"),
        "sudo usermod -aG rurivo,dialout $USER, then log out and in again");
  }
  if (!next_login.empty()) {
    return Line(
        "install.groups", Verdict::kWarn,
        "this user was added to " + next_login + ", but this session began before: it does not hold it yet",
        "log out and in again (or restart the PC)");
  }
  return Line("install.groups", Verdict::kOk, "this user is in rurivo and dialout");
}

std::vector<CheckLine> RunChecks(IProbe& probe) {
  const bool linux_host = probe.Platform() == Host::kLinux;
  std::vector<CheckLine> lines;
  auto skipped = [&lines](const char* name, const char* after) {
    lines.push_back(Line(name, Verdict::kWarn, std::string("not checked: ") + after + " failed",
                         std::string("fix ") + after + " first"));
  };
  auto ok = [&lines](std::size_t at) { return lines[at].verdict == Verdict::kOk; };
  lines.push_back(CheckClockYear(probe));
  lines.push_back(CheckAgent(probe));
  const bool agent_running = lines.back().verdict == Verdict::kOk;
  lines.push_back(CheckAgentStatus(probe, agent_running));
  std::string home;
  lines.push_back(CheckRegistry(probe, home));
  if (linux_host) lines.push_back(CheckGroups(probe));
  if (home.empty()) {
    for (const char* name : {"install.folder", "install.log", "install.space", "agent.log", "settings",
                             "terminal.port", "terminal.probe", "van.connect", "van.certificate", "van.ca",
                             "van.tls", "nms.address", "nms.send"}) {
      skipped(name, "install.registry");
    }
  } else {
    lines.push_back(CheckFolder(probe, "install.folder", home));
    lines.push_back(CheckFolder(probe, "install.log", platform::JoinPath(home, rurivo::kLogFolderName)));
    lines.push_back(CheckFreeSpace(probe, home));
    std::string logged_answer;
    lines.push_back(CheckAgentLog(probe, home, &logged_answer));
    varnik::Settings settings;
    bool sound = false;
    lines.push_back(CheckSettings(probe, home, settings, sound));
    if (sound) {
      lines.push_back(CheckTerminalPort(probe, settings, agent_running));
      for (CheckLine& line : CheckTerminalSweep(probe, settings, agent_running, logged_answer))
        lines.push_back(std::move(line));
      lines.push_back(CheckVanConnect(probe, settings));
    } else {
      skipped("terminal.port", "settings");
      skipped("terminal.probe", "settings");
      skipped("van.connect", "settings");
    }
    const std::size_t connect_at = lines.size() - 1;
    lines.push_back(
        CheckCertificate(probe, "van.certificate", platform::JoinPath(home, rurivo::kCertificateFileName)));
    const std::size_t certificate_at = lines.size() - 1;
    lines.push_back(CheckCertificate(probe, "van.ca", platform::JoinPath(home, rurivo::kTrustedCaFileName)));
    const std::size_t ca_at = lines.size() - 1;
    // The handshake needs the server reached and both files readable; one
    // near its end (a WARN) is still used.
    auto usable = [&lines](std::size_t at) { return lines[at].verdict != Verdict::kFail; };
    if (!sound || !ok(connect_at)) {
      skipped("van.tls", sound ? "van.connect" : "settings");
    } else if (!usable(certificate_at)) {
      skipped("van.tls", "van.certificate");
    } else if (!usable(ca_at)) {
      skipped("van.tls", "van.ca");
    } else {
      lines.push_back(CheckVanTls(probe, home, settings));
    }
    if (sound) {
      lines.push_back(CheckNmsAddress(probe, settings));
      lines.push_back(CheckNmsSend(probe, settings));
    } else {
      skipped("nms.address", "settings");
      skipped("nms.send", "settings");
    }
  }
  bool origins_listed = false;
  lines.push_back(CheckControlOrigins(probe, origins_listed));
  if (linux_host) {
    lines.push_back(CheckControlHost(probe, origins_listed));
  } else {
    lines.push_back(CheckControlRegistered(probe));
  }
  return lines;
}

}  // namespace doctor

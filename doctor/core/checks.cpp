#include "doctor/core/checks.h"

#include <cstring>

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

std::vector<CheckLine> RunChecks(IProbe& probe) {
  std::vector<CheckLine> lines;
  auto skipped = [&lines](const char* name, const char* after) {
    lines.push_back(Line(name, Verdict::kWarn, std::string("not checked: ") + after + " failed",
                         std::string("fix ") + after + " first"));
  };
  lines.push_back(CheckClockYear(probe));
  lines.push_back(CheckAgent(probe));
  const bool agent_running = lines.back().verdict == Verdict::kOk;
  std::string home;
  lines.push_back(CheckRegistry(probe, home));
  if (home.empty()) {
    for (const char* name : {"install.folder", "install.log", "install.space", "settings", "terminal.port",
                             "van.connect", "nms.address", "nms.send", "van.certificate", "van.ca"}) {
      skipped(name, "install.registry");
    }
    return lines;
  }
  lines.push_back(CheckFolder(probe, "install.folder", home));
  lines.push_back(CheckFolder(probe, "install.log", platform::JoinPath(home, rurivo::kLogFolderName)));
  lines.push_back(CheckFreeSpace(probe, home));
  varnik::Settings settings;
  bool sound = false;
  lines.push_back(CheckSettings(probe, home, settings, sound));
  if (sound) {
    lines.push_back(CheckTerminalPort(probe, settings, agent_running));
    lines.push_back(CheckVanConnect(probe, settings));
    lines.push_back(CheckNmsAddress(probe, settings));
    lines.push_back(CheckNmsSend(probe, settings));
  } else {
    skipped("terminal.port", "settings");
    skipped("van.connect", "settings");
    skipped("nms.address", "settings");
    skipped("nms.send", "settings");
  }
  lines.push_back(
      CheckCertificate(probe, "van.certificate", platform::JoinPath(home, rurivo::kCertificateFileName)));
  lines.push_back(CheckCertificate(probe, "van.ca", platform::JoinPath(home, rurivo::kTrustedCaFileName)));
  return lines;
}

}  // namespace doctor

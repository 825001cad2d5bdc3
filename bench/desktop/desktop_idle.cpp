// The desktop agent at rest: its memory (VmRSS) and how often its threads
// wake up per minute with nothing to do, once the start-up has settled (the
// icon docked, the balloon gone), against the headless agent started the
// same way in the same run as the baseline. Both run against the simulated
// terminal (termsim) on COM3; the desktop one under Xvfb with the tray host
// trayer. $VARNIK_IDLE_SECONDS shortens the minute for a quick look.
//
//   desktop_idle
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Child {
  pid_t pid = -1;
};

// Starts `argv` with `env` added to this process's environment, its output
// to /dev/null (or to `out_fd`).
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int out_fd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
  const int quiet = ::open("/dev/null", O_RDWR);
  ::dup2(quiet, 0);
  ::dup2(out_fd >= 0 ? out_fd : quiet, 1);
  ::dup2(quiet, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool WaitForPath(const std::string& path, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct ThreadCount {
  std::string name;
  long switches = 0;
};

std::map<int, ThreadCount> Threads(pid_t pid) {
  std::map<int, ThreadCount> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return threads;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    ThreadCount count;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) count.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) count.switches += std::atol(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) count.switches += std::atol(line.c_str() + 27);
    }
    threads[std::atoi(entry->d_name)] = count;
  }
  ::closedir(dir);
  return threads;
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Measured {
  bool ok = false;
  long rss_kb = 0;
  double wakeups_per_minute = 0;
  std::vector<std::pair<std::string, double>> by_thread;
};

// One agent, headless or on its own virtual display, measured at rest.
Measured MeasureAgent(bool desktop, int seconds) {
  Measured result;
  char pattern[] = "/tmp/varnik-desktop-idle-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return result;
  const std::string folder = pattern;
  const std::string install = folder + "/install";
  std::filesystem::create_directories(install + "/log");
  std::filesystem::create_directories(folder + "/run");
  ::chmod((folder + "/run").c_str(), 0700);
  {
    std::ofstream registry(folder + "/registry.ini");
    // The installation's key, so that no box asks for a reinstallation.
    registry << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xEB\xA3\xA8\xEB\xAA\xA8\xEC\xA0\x95\xEB\xB3\xB4\xED\x86\xB5"
                "\xEC\x8B\xA0(\xEC\xA3\xBC)\\RuriVO_D1]\nHomeDir="
             << install << "\n[SerialPorts]\n";
    for (int n = 1; n <= 10; ++n)
      registry << "COM" << n << "=" << folder << (n == 3 ? "/ttyCOM3" : "/absent") << "\n";
    // Port 3 at 115200; no NMS server, so the reporter has nobody to report to.
    std::ofstream settings(install + "/lumocfg.ini");
    settings << "03115200" << std::string(20, ' ') << "000000" << std::string(20, ' ') << "000000"
             << std::string(58, ' ');
  }
  std::map<std::string, std::string> env = {
      {"RURIVO_D1_DIR", install},
      {"RURIVO_D1_REGISTRY", folder + "/registry.ini"},
      {"RURIVO_D1_NAMESPACE", "idle" + std::to_string(::getpid()) + "-"},
      {"XDG_RUNTIME_DIR", folder + "/run"}};
  std::vector<pid_t> started;
  const pid_t terminal = Spawn({TERMSIM_PATH, "--link", folder + "/ttyCOM3", "-e",
                                "timeout 900000; answer-probe \"@\"; expect-silence 600000"},
                               env);
  started.push_back(terminal);
  if (WaitForPath(folder + "/ttyCOM3", 10s)) {
    std::vector<std::string> agent_argv = {VARNIK_AGENT_PATH};
    bool ready = true;
    if (desktop) {
      int fds[2];
      ready = ::pipe(fds) == 0;
      if (ready) {
        const pid_t xvfb =
            Spawn({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                  env, fds[1]);
        started.push_back(xvfb);
        ::close(fds[1]);
        char number[16] = {};
        const ssize_t got = ::read(fds[0], number, sizeof number - 1);
        ::close(fds[0]);
        ready = got > 0;
        env["DISPLAY"] = ":" + std::to_string(std::atoi(number));
        env["QT_QPA_PLATFORM"] = "xcb";
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        started.push_back(Spawn({"/usr/bin/trayer", "--edge", "top", "--widthtype", "request"}, env));
        std::this_thread::sleep_for(1s);
      }
    } else {
      agent_argv.push_back("--headless");
    }
    const pid_t agent = ready ? Spawn(agent_argv, env) : -1;
    if (agent <= 0 || !WaitForPath(folder + "/run/Varnik", 30s)) {
      std::fprintf(stderr, "desktop_idle: the %s agent's window did not appear\n",
                   desktop ? "desktop" : "headless");
    } else {
      // Settled: the icon docked and the balloon of the search gone.
      std::this_thread::sleep_for(desktop ? 8s : 3s);
      const auto before = Threads(agent);
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const auto after = Threads(agent);
      const double minutes =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
      result.rss_kb = RssKb(agent);
      long total = 0;
      for (const auto& [tid, count] : after) {
        const auto was = before.find(tid);
        const long woke = count.switches - (was != before.end() ? was->second.switches : 0);
        total += woke;
        result.by_thread.emplace_back(count.name, woke / minutes);
      }
      result.wakeups_per_minute = total / minutes;
      result.ok = result.rss_kb > 0;
    }
    Stop(agent);
  }
  for (auto it = started.rbegin(); it != started.rend(); ++it) Stop(*it);
  std::filesystem::remove_all(folder);
  return result;
}

void Print(const char* what, const Measured& m) {
  std::printf("%-28s RSS %7.1f MiB   wake-ups %8.1f per minute\n", what, m.rss_kb / 1024.0,
              m.wakeups_per_minute);
  for (const auto& [name, rate] : m.by_thread)
    std::printf("    thread %-16s %8.1f per minute\n", name.c_str(), rate);
}

}  // namespace

int main() {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer"}) {
    if (::access(tool, X_OK) != 0) {
      std::printf("desktop_idle: skipped, %s is not installed (scripts/setup installs it)\n", tool);
      return 0;
    }
  }
  const char* seconds_text = std::getenv("VARNIK_IDLE_SECONDS");
  const int seconds = seconds_text != nullptr && std::atoi(seconds_text) > 0 ? std::atoi(seconds_text) : 60;
  std::printf("each agent at rest for %d s after its start-up settled\n", seconds);
  std::fflush(stdout);
  const Measured headless = MeasureAgent(false, seconds);
  const Measured desktop = MeasureAgent(true, seconds);
  if (!headless.ok || !desktop.ok) {
    std::fprintf(stderr, "desktop_idle: an agent did not start\n");
    return 1;
  }
  Print("headless agent (baseline)", headless);
  Print("desktop agent (Xvfb, tray)", desktop);
  std::printf("desktop vs headless: RSS %+.1f MiB (x%.2f), wake-ups %+.1f per minute\n",
              (desktop.rss_kb - headless.rss_kb) / 1024.0,
              static_cast<double>(desktop.rss_kb) / headless.rss_kb,
              desktop.wakeups_per_minute - headless.wakeups_per_minute);
  return 0;
}

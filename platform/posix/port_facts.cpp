#include "platform/port_facts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "posix/path_conversion.h"
#include "posix/registry_file.h"

namespace platform {

namespace {

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The pseudo-terminal number of /dev/pts/<n>; -1 for any other device.
long PtyNumber(const std::string& device) {
  constexpr std::string_view kPts = "/dev/pts/";
  if (device.rfind(kPts, 0) != 0 || !AllDigits(device.c_str() + kPts.size())) return -1;
  return std::strtol(device.c_str() + kPts.size(), nullptr, 10);
}

// Whether descriptor `fd` of `fd_folder`'s process is the master of
// pseudo-terminal `pty` (its fdinfo names the index).
bool IsMasterOf(const std::string& fd_folder, const char* fd, long pty) {
  std::string info_path = fd_folder;
  info_path.replace(info_path.size() - 2, 2, "fdinfo/");
  std::ifstream info(info_path + fd);
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("tty-index:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) == pty;
  }
  return false;
}

// Every process whose open descriptors lead to `device` (already resolved):
// /proc/<pid>/fd/* as far as this user may read them. On a pseudo-terminal
// the process holding its master is the far end of the line (a terminal
// emulator or simulator standing in for the terminal), not a program
// competing for the port: it is not counted, even where it keeps a slave
// descriptor of its own.
std::vector<PortHolder> HoldersOf(const std::string& device) {
  const long pty = PtyNumber(device);
  std::vector<PortHolder> holders;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return holders;
  const long self = static_cast<long>(::getpid());
  while (const dirent* process = ::readdir(processes)) {
    if (!AllDigits(process->d_name)) continue;
    const long pid = std::strtol(process->d_name, nullptr, 10);
    if (pid == self) continue;
    const std::string fd_folder = std::string("/proc/") + process->d_name + "/fd";
    DIR* descriptors = ::opendir(fd_folder.c_str());
    if (descriptors == nullptr) continue;
    bool holds = false;
    bool far_end = false;
    while (const dirent* descriptor = ::readdir(descriptors)) {
      if (!AllDigits(descriptor->d_name)) continue;
      char target[PATH_MAX];
      const std::string link = fd_folder + "/" + descriptor->d_name;
      const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      if (device == target) holds = true;
      if (pty >= 0 && std::string_view(target) == "/dev/ptmx" &&
          IsMasterOf(fd_folder, descriptor->d_name, pty)) {
        far_end = true;
      }
    }
    ::closedir(descriptors);
    if (!holds || far_end) continue;
    PortHolder holder;
    holder.pid = pid;
    std::ifstream comm(std::string("/proc/") + process->d_name + "/comm");
    std::getline(comm, holder.name);
    holders.push_back(holder);
  }
  ::closedir(processes);
  return holders;
}

}  // namespace

PortFacts LookAtPort(std::string_view port_name) {
  PortFacts facts;
  facts.device = posix::SerialDevicePath(port_name);
  const std::string native = posix::FileSystemPath(facts.device);
  struct stat status {};
  if (::stat(native.c_str(), &status) != 0) return facts;
  facts.present = true;
  facts.serial_device = S_ISCHR(status.st_mode);
  facts.may_open = ::access(native.c_str(), R_OK | W_OK) == 0;
  // A mapping may be a link (a udev name, a pseudo-terminal's): the holders'
  // descriptors name the device itself.
  char resolved[PATH_MAX];
  if (facts.serial_device && ::realpath(native.c_str(), resolved) != nullptr) {
    facts.holders_known = true;
    facts.holders = HoldersOf(resolved);
  }
  return facts;
}

}  // namespace platform

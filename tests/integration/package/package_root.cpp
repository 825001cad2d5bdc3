#include "package_root.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace package_test {
namespace {

namespace fs = std::filesystem;

// dpkg and the maintainer scripts find groupadd and friends here, whatever
// the test's own PATH is.
const char kSystemPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

std::string Describe(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return path + " absent\n";
  std::ostringstream out;
  out << path << " mode " << std::oct << st.st_mode << std::dec << " uid " << st.st_uid << " gid "
      << st.st_gid << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec
      << "\n";
  return out.str();
}

}  // namespace

std::string PackageFile() {
  const fs::path folder = RURIVO_PACKAGE_DIR;
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".deb") found.push_back(entry.path());
  }
  if (found.size() != 1) {
    throw std::runtime_error("no single package in " + folder.string() +
                             ": the package_build test makes it (ctest -R package)");
  }
  return found.front().string();
}

std::vector<Entry> Contents(const std::string& deb) {
  const testing_support::TempDir logs;
  const integration::RunResult listed =
      integration::Run({"/usr/bin/dpkg-deb", "--contents", deb}, {}, logs.path());
  if (listed.status != 0) throw std::runtime_error("dpkg-deb --contents failed: " + listed.err);
  std::vector<Entry> entries;
  std::istringstream lines(listed.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "-rw-r--r-- root/root  632 2026-12-18 21:16 ./etc/rurivo_d1/registry.ini"
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time;
    std::getline(fields, path);
    path.erase(0, path.find_first_not_of(' '));
    Entry entry;
    entry.type = mode.empty() ? '?' : mode[0];
    entry.mode = mode.substr(1);
    entry.owner = owner;
    if (const auto arrow = path.find(" -> "); arrow != std::string::npos) {
      entry.link = path.substr(arrow + 4);
      path.resize(arrow);
    }
    if (path.rfind("./", 0) == 0) path.erase(0, 1);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    entry.path = path;
    entries.push_back(entry);
  }
  return entries;
}

PackageRoot::PackageRoot(std::string folder) : root_(std::move(folder)), logs_(root_ + "-logs") {
  for (const char* sub :
       {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers", "/var/log", "/etc"}) {
    fs::create_directories(root_ + sub);
  }
  fs::create_directories(logs_);
  testing_support::WriteFile(root_ + "/var/lib/dpkg/status", "");
  for (const char* file : {"/etc/group", "/etc/passwd"}) {
    fs::copy_file(file, root_ + file);
  }
}

integration::RunResult PackageRoot::Dpkg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"/usr/bin/dpkg", "--root=" + root_, "--log=" + root_ + "/var/log/dpkg.log",
                                   "--force-script-chrootless", "--force-depends"};
  argv.insert(argv.end(), args.begin(), args.end());
  return integration::Run(argv, {{"PATH", kSystemPath}}, logs_, std::chrono::seconds(120));
}

std::string PackageRoot::Status(const std::string& package) const {
  const integration::RunResult query =
      integration::Run({"/usr/bin/dpkg-query", "--admindir=" + root_ + "/var/lib/dpkg", "--show",
                        "--showformat=${Status}", package},
                       {}, logs_);
  return query.status == 0 ? query.out : "";
}

std::optional<gid_t> PackageRoot::GroupId(const std::string& name) const {
  std::ifstream groups(root_ + "/etc/group");
  std::string line;
  while (std::getline(groups, line)) {
    // name:password:gid:members
    const auto first = line.find(':');
    if (first == std::string::npos || line.compare(0, first, name) != 0) continue;
    const auto second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    return static_cast<gid_t>(std::stoul(line.substr(second + 1)));
  }
  return std::nullopt;
}

std::string MachineFingerprint() {
  std::string print;
  for (const char* file :
       {"/etc/group", "/etc/passwd", "/etc/shadow", "/etc/gshadow", "/var/lib/dpkg/status"}) {
    print += std::string(file) + ":\n" + testing_support::ReadFile(file);
  }
  for (const char* path : {"/var/log/dpkg.log", "/opt/rurivo_d1", "/etc/rurivo_d1", "/usr/bin/varnik",
                           "/usr/lib/systemd/user/varnik.service", "/usr/share/doc/rurivo-d1",
                           "/usr/share/man/man1/varnik.1.gz"}) {
    print += Describe(path);
  }
  return print;
}

}  // namespace package_test
